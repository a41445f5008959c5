// Arbitrary bytes as tolvane's arguments (split at NUL bytes, the program's
// name first) through what the window reads of them before Qt sees them:
// --help and --lang.
//
// What must hold for every input, besides running without a sanitizer report:
// - a language taken is "en" or "zh_CN", or none (the locale decides);
// - a refusal names --lang, is one line, and takes no language;
// - the error is no longer than a line stays readable, however long the value;
// - reading is deterministic.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "split_arguments.h"
#include "window/usage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = fuzz::SplitArguments(data, size);
  args.insert(args.begin(), "tolvane");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const int argc = static_cast<int>(argv.size());

  const window::LanguageChoice choice = window::LanguageFromArguments(argc, argv.data());
  if (choice.error.empty()) {
    FUZZ_CHECK(choice.language.empty() || choice.language == "en" || choice.language == "zh_CN");
  } else {
    FUZZ_CHECK(choice.language.empty());
    FUZZ_CHECK(choice.error.find("--lang") != std::string::npos);
    FUZZ_CHECK(choice.error.find('\n') == std::string::npos);
    FUZZ_CHECK(choice.error.size() <= 200);
  }
  static_cast<void>(window::AsksForHelp(argc, argv.data()));

  const window::LanguageChoice again = window::LanguageFromArguments(argc, argv.data());
  FUZZ_CHECK(again.language == choice.language && again.error == choice.error);
  return 0;
}
