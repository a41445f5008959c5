// The telnet stream parser of the RFC 2217 link, without sockets.
#include "serial/telnet_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace serial::telnet {
namespace {

using Bytes = std::vector<uint8_t>;

// Data and commands come out in separate lists; the last field of a Command, the count of data
// bytes before it, keeps their relative order.
struct Parsed {
  Bytes data;
  std::vector<Command> commands;
};

// Feeds `stream` one read per entry of `reads`.
Parsed FeedInReads(const std::vector<Bytes>& reads) {
  Parsed out;
  // One parser serves all the reads, so what one leaves unfinished carries over into the next.
  StreamParser parser;
  for (const Bytes& r : reads) parser.Feed(r, out.data, out.commands);
  return out;
}

Command Sb(uint8_t option, Bytes payload, size_t dataAt) {
  return {kSb, option, std::move(payload), false, dataAt};
}

TEST(StreamParser, SeparatesDataNegotiationAndSubnegotiationInOrder) {
  const Parsed p = FeedInReads({{1, kIac, kDo, kComPortOption, 2, kIac, kSb, kComPortOption, 101, 0,
                                 0, 0x4B, 0, kIac, kSe, 3}});
  EXPECT_EQ(p.data, (Bytes{1, 2, 3}));
  ASSERT_EQ(p.commands.size(), 2u);
  // The DO came after one data byte and the subnegotiation after two, hence 1 and 2 as their
  // positions.
  EXPECT_EQ(p.commands[0], (Command{kDo, kComPortOption, {}, false, 1}));
  EXPECT_EQ(p.commands[1], Sb(kComPortOption, {101, 0, 0, 0x4B, 0}, 2));
}

TEST(StreamParser, DoubledFfIsOneDataByteAlsoWhenCutBetweenReads) {
  EXPECT_EQ(FeedInReads({{0x01, kIac, kIac, 0x02}}).data, (Bytes{0x01, 0xFF, 0x02}));
  // An IAC at the end of a read may start a command or be half of a doubled FF, so it must be held
  // until the next byte.
  const Parsed cut = FeedInReads({{0x01, kIac}, {kIac, 0x02}});
  EXPECT_EQ(cut.data, (Bytes{0x01, 0xFF, 0x02}));
  EXPECT_TRUE(cut.commands.empty());
}

TEST(StreamParser, ACommandCutAnywhereComesOutWhole) {
  const Bytes stream = {kIac, kSb, kComPortOption, 101, 0, 0, kIac, kIac, 0, kIac, kSe, 7};
  // Both ends are included, so one read is empty in the first and last of the 13 cuts.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    const Parsed p = FeedInReads(
        {Bytes(stream.begin(), stream.begin() + cut), Bytes(stream.begin() + cut, stream.end())});
    EXPECT_EQ(p.data, Bytes{7}) << "cut at " << cut;
    ASSERT_EQ(p.commands.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(p.commands[0].payload, (Bytes{101, 0, 0, 0xFF, 0})) << "cut at " << cut;
  }
}

TEST(StreamParser, OtherCommandsStandAloneAndLongSubnegotiationsAreCut) {
  // 241 and 249 take no option byte, so the 5 after the first is data.
  const Parsed p = FeedInReads({{kIac, 241, 5, kIac, 249}});
  EXPECT_EQ(p.data, Bytes{5});
  ASSERT_EQ(p.commands.size(), 2u);
  EXPECT_EQ(p.commands[0].verb, 241);
  EXPECT_EQ(p.commands[1].verb, 249);

  Bytes longSub = {kIac, kSb, kComPortOption};
  longSub.insert(longSub.end(), 200, 0x55);
  longSub.insert(longSub.end(), {kIac, kSe, 9});
  const Parsed cut = FeedInReads({longSub});
  ASSERT_EQ(cut.commands.size(), 1u);
  EXPECT_TRUE(cut.commands[0].truncated);
  // The limit counts one byte besides the payload. The surplus is skipped up to IAC SE, so the 9
  // is data again.
  EXPECT_EQ(cut.commands[0].payload.size(), kMaxSubnegotiation - 1);
  EXPECT_EQ(cut.data, Bytes{9});
}

TEST(TelnetEncoding, DoublesFfInDataAndPayload) {
  EXPECT_EQ(EscapeData(Bytes{0xFF, 0x1F, 0xFF}), (Bytes{0xFF, 0xFF, 0x1F, 0xFF, 0xFF}));
  // The two FFs of the value become four, while the IACs that frame the command stay single.
  EXPECT_EQ(Subnegotiation(kComPortOption, Bytes{1, 0, 0, 0xFF, 0xFF}),
            (Bytes{kIac, kSb, kComPortOption, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}));
  EXPECT_EQ(Negotiation(kWill, kBinary), (Bytes{kIac, kWill, kBinary}));
}

}  // namespace
}  // namespace serial::telnet
