// A profile's file, read and saved on a POSIX system: what cannot be read
// and why (a FIFO is not waited on), and saves that fail half-way, cannot
// replace the file or go through a symbolic link, each leaving the old
// profile whole and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "tests/profile/example_profile.h"

namespace profile {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tolvane-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(ProfileFileTest, ASavedProfileLoadsAsItWas) {
  const Profile p = *ParseProfile(kExample, "x").profile;
  ASSERT_EQ(SaveProfile(Path("p.json"), p), "");
  const Loaded back = LoadProfile(Path("p.json"));
  ASSERT_TRUE(back.profile) << back.error;
  EXPECT_EQ(*back.profile, p);
  EXPECT_EQ(Files(), std::vector<std::string>{"p.json"}) << "no temporary file is left";
  EXPECT_EQ(Read(Path("p.json")), ProfileText(p));
}

TEST_F(ProfileFileTest, FilesThatCannotBeReadSayWhy) {
  EXPECT_EQ(LoadProfile(Path("none.json")).error,
            Path("none.json") + ": cannot read: No such file or directory");
  EXPECT_EQ(LoadProfile(dir_.string()).error,
            dir_.string() + ": cannot read: a folder, not a file");
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(LoadProfile(Path("fifo")).error, Path("fifo") + ": cannot read: not a regular file")
      << "and it did not wait for a writer";
  Write(Path("big.json"), std::string(kMaxFileBytes + 1, ' '));
  EXPECT_EQ(LoadProfile(Path("big.json")).error,
            Path("big.json") + ": cannot read: larger than 1 MiB, which no profile is");
  Write(Path("bad.json"), R"({"AI-1": {"raw": [0, 0], "eu": [4, 20]}})");
  EXPECT_EQ(LoadProfile(Path("bad.json")).error.rfind(Path("bad.json") + ": AI-1.raw: ", 0), 0u);
}

TEST_F(ProfileFileTest, AFailedSaveSaysWhyAndLeavesTheOldProfileWhole) {
  Write(Path("p.json"), "the old profile");
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  if (::access(dir_.c_str(), W_OK) == 0) GTEST_SKIP() << "root writes into any folder";
  EXPECT_EQ(SaveProfile(Path("p.json"), Profile()), "Permission denied");
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(Read(Path("p.json")), "the old profile");
  EXPECT_EQ(Files(), std::vector<std::string>{"p.json"});
}

// A write that fails half-way, as on a full disk: the file size limit stops
// it after a few bytes (also for root, whom no folder's mode stops).
TEST_F(ProfileFileTest, AWriteThatFailsHalfWayLeavesTheOldProfileWhole) {
  Write(Path("p.json"), "the old profile");
  Profile big;
  big.port = "/dev/serial/by-id/" + std::string(200, 'x');
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  small.rlim_cur = 64;
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string why = SaveProfile(Path("p.json"), big);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(why, "File too large");
  EXPECT_EQ(Read(Path("p.json")), "the old profile");
  EXPECT_EQ(Files(), std::vector<std::string>{"p.json"}) << "the half-written file is gone";
}

TEST_F(ProfileFileTest, AFolderThatIsNotThereIsTheSystemsReason) {
  EXPECT_EQ(SaveProfile(Path("no/such/p.json"), Profile()), "No such file or directory");
  EXPECT_EQ(SaveProfile("", Profile()), "no file name");
}

// Running as root, no folder refuses a file; a rename that cannot replace
// the target (a folder with files in it stands there) takes the same way
// out as a failed write: the reason, and no temporary file left.
TEST_F(ProfileFileTest, ASaveThatCannotReplaceTheFileLeavesNoTemporaryFile) {
  fs::create_directory(Path("p.json"));
  Write(Path("p.json/inside"), "x");
  EXPECT_EQ(SaveProfile(Path("p.json"), Profile()), "Is a directory");
  EXPECT_EQ(Files(), std::vector<std::string>{"p.json"});
  EXPECT_EQ(Read(Path("p.json/inside")), "x");
}

TEST_F(ProfileFileTest, ASymbolicLinkKeepsPointingAtTheSavedProfile) {
  Write(Path("real.json"), "{}");
  ASSERT_EQ(::chmod(Path("real.json").c_str(), 0600), 0);
  fs::create_symlink("real.json", Path("link.json"));
  Profile p;
  p.address = 9;
  ASSERT_EQ(SaveProfile(Path("link.json"), p), "");
  EXPECT_TRUE(fs::is_symlink(Path("link.json")));
  EXPECT_EQ(LoadProfile(Path("real.json")).profile->address, 9);
  EXPECT_EQ(fs::status(Path("real.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write)
      << "a private profile stays private";
}

}  // namespace
}  // namespace profile
