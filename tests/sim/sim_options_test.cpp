/*
 * Checks how command-line arguments become SimOptions, and how SetupFrom and ServeOptionsFrom then
 * divide these between the module and the loop that serves it. ParseSimOptions fills the options
 * and an error text through references and returns Run, Bad or Help. A full set of options, the
 * defaults, refused values and help are tried, each parse with new SimOptions so that nothing
 * carries over from an earlier one.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Values are given both as the next argument and after an equals sign, as in --address=7. The six
// fault shares add up to 0.25 + 0.125 + 4 * 0.1 = 0.775; a total above 1 would be refused.
TEST(SimOptionsTest, ReadsEveryOption) {
  SimOptions o;
  std::string error;
  const std::vector<std::string> args{"--link",
                                      "/tmp/com1",
                                      "--address=7",
                                      "--baud",
                                      "4800",
                                      "--inputs",
                                      "1,2,3,4095",
                                      "--holding",
                                      "5,6",
                                      "--turnaround",
                                      "0",
                                      "--no-wire-time",
                                      "--log",
                                      "-",
                                      "--seed",
                                      "99",
                                      "--drop",
                                      "0.25",
                                      "--late",
                                      "0.125",
                                      "--late-ms",
                                      "40",
                                      "--bad-crc",
                                      "0.1",
                                      "--wrong-address",
                                      "0.1",
                                      "--stray",
                                      "0.1",
                                      "--exception",
                                      "0.1",
                                      "--fault-sequence",
                                      "ok,drop,late",
                                      "--ignore-set-address",
                                      "--ignore-set-baud",
                                      "--echo"};
  ASSERT_EQ(ParseSimOptions(args, o, error), ParseOutcome::Run) << error;
  EXPECT_EQ(o.link, "/tmp/com1");
  EXPECT_EQ(o.address, 7);
  EXPECT_EQ(o.baud, 4800u);
  EXPECT_EQ(o.inputs, (std::array<uint16_t, 4>{1, 2, 3, 4095}));
  EXPECT_EQ(o.holding, (std::vector<uint16_t>{5, 6}));
  EXPECT_EQ(o.turnaroundMs, 0);
  EXPECT_FALSE(o.wireTime);
  EXPECT_EQ(o.log, "-");
  EXPECT_EQ(o.seed, 99u);
  EXPECT_EQ(o.shares.drop, 0.25);
  EXPECT_EQ(o.shares.late, 0.125);
  EXPECT_EQ(o.lateMs, 40);
  // 0.1 has no exact binary form, but the parsed text and the literal round to the same double, so
  // plain equality works.
  EXPECT_EQ(o.shares.exception, 0.1);
  EXPECT_EQ(o.sequence, (std::vector<Fault>{Fault::Ok, Fault::Drop, Fault::Late}));

  EXPECT_TRUE(o.ignoreSetAddress);
  EXPECT_TRUE(o.ignoreSetBaud);

  const ModuleSetup setup = SetupFrom(o);
  EXPECT_TRUE(setup.ignoreSetAddress);
  EXPECT_TRUE(setup.ignoreSetBaud);
  EXPECT_EQ(setup.tables.input[3], 4095);
  EXPECT_EQ(setup.tables.holding[1], 6);
  // The two values given fill registers 0 and 1, and the rest stay zero.
  EXPECT_EQ(setup.tables.holding[2], 0);
  // Naming the inputs fixes them, so the serving loop must not move them.
  EXPECT_FALSE(ServeOptionsFrom(o).animateInputs);
  EXPECT_TRUE(ServeOptionsFrom(o).echo) << "the line's echo is the serving shell's";
}

TEST(SimOptionsTest, InputsMoveUnlessFixed) {
  SimOptions o;
  std::string error;
  ASSERT_EQ(ParseSimOptions({}, o, error), ParseOutcome::Run);
  EXPECT_TRUE(ServeOptionsFrom(o).animateInputs);
  EXPECT_EQ(o.baud, 19200u);
  EXPECT_EQ(o.address, 1);
  EXPECT_FALSE(SetupFrom(o).ignoreSetAddress);
  EXPECT_FALSE(SetupFrom(o).ignoreSetBaud);
  EXPECT_FALSE(ServeOptionsFrom(o).echo);
}

TEST(SimOptionsTest, RefusesBadArgumentsSayingWhich) {
  // Several values lie just past a limit: 256 does not fit an address byte, 65536 does not fit a
  // register, and two shares of 0.6 make 1.2 though each is fine alone. 255 does fit a byte, but
  // setting frames are sent there, so the message is checked for that reason and not just for the
  // option's name.
  const struct {
    std::vector<std::string> args;
    const char* named;  // the message names it
  } cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"/dev/ttyS0"}, "/dev/ttyS0"},
      {{"--baud", "1200"}, "--baud"},
      {{"--baud", "19200x"}, "--baud"},
      {{"--address", "0"}, "--address"},
      {{"--address", "256"}, "--address"},
      {{"--address", "255"}, "configuration address"},
      {{"--address", "-1"}, "--address"},
      {{"--ignore-set-address=1"}, "--ignore-set-address"},
      {{"--inputs", "1,2,3"}, "--inputs"},
      {{"--inputs", "1,2,3,65536"}, "--inputs"},
      {{"--holding", "1,,2"}, "--holding"},
      {{"--drop", "1.5"}, "--drop"},
      {{"--stray", "-0.1"}, "--stray"},
      {{"--fault-sequence", "ok,boom"}, "boom"},
      {{"--turnaround"}, "--turnaround"},
      {{"--no-wire-time=1"}, "--no-wire-time"},
      {{"--drop", "0.6", "--late", "0.6"}, "more than 1"},
  };
  for (const auto& c : cases) {
    SimOptions o;
    std::string error;
    EXPECT_EQ(ParseSimOptions(c.args, o, error), ParseOutcome::Bad) << c.args[0];
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

// from_chars reads "nan" and "inf" as numbers; no share may be either.
TEST(SimOptionsTest, RefusesSharesThatAreNoNumberFrom0To1) {
  for (const char* option :
       {"--drop", "--late", "--bad-crc", "--wrong-address", "--stray", "--exception"}) {
    // NaN compares false with every number, so a test for "below 0 or above 1" would let it pass.
    // 1e400 is too large for a double, and 0x0.8 must not be taken for the 0 it begins with.
    for (const char* value : {"nan", "NaN", "-nan", "nan(1)", "inf", "-inf", "1e400", "0x0.8"}) {
      SimOptions o;
      std::string error;
      EXPECT_EQ(ParseSimOptions({option, value}, o, error), ParseOutcome::Bad)
          << option << " " << value;
      EXPECT_NE(error.find(option), std::string::npos) << error;
      // A refused value must not be stored on the way, so the total is still that of new options.
      EXPECT_EQ(o.shares.Total(), 0.0) << option << " " << value;
    }
  }
}

TEST(SimOptionsTest, HelpWins) {
  SimOptions o;
  std::string error;
  // The options before --help are good ones, so without its precedence the outcome would be Run.
  EXPECT_EQ(ParseSimOptions({"--baud", "4800", "--help"}, o, error), ParseOutcome::Help);
}

}  // namespace
}  // namespace sim
