// The master over a real pseudo terminal whose master side the test holds,
// with a scripted peer thread playing the module.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modbus/master.h"
#include "modbus/module1.h"
#include "serial/link.h"
#include "serial/posix_backend.h"
#include "serial/pseudo_terminal.h"
#include "tests/support/example_frames.h"
#include "tests/support/hang_guard.h"
#include "tests/support/pty_peer.h"

namespace modbus {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using test_support::kHangGuard;
using test_support::kInputsReply;
using test_support::kReadInputsRequest;
using test_support::ReadPeer;
using test_support::WritePeer;

// One request the peer expects and the reply it gives.
struct Turn {
  size_t requestLength;
  Bytes reply;
};

class MasterPtyTest : public testing::Test {
 protected:
  void SetUp() override {
    const serial::Error made = pty_.Open();
    ASSERT_FALSE(made) << made.Text();
    link_.FillDelayFactor();
    const serial::Error opened = link_.OpenModbus(serial::ModuleLine(19200), 0);
    ASSERT_FALSE(opened) << opened.Text();
  }

  void TearDown() override {
    if (peer_.joinable()) peer_.join();
  }

  // For tests about what the peer does, not about the time-out: a peer
  // thread that a loaded machine schedules late must not look like silence.
  void WaitLongForThePeer() { link_.DelayFactor[0] = 16; }

  // The peer answers each turn once its request has fully arrived.
  void StartPeer(std::vector<Turn> turns) {
    peer_ = std::thread([this, turns = std::move(turns)] {
      for (const Turn& t : turns) {
        requests_.push_back(ReadPeer(pty_.MasterFd(), t.requestLength));
        EXPECT_TRUE(WritePeer(pty_.MasterFd(), t.reply));
      }
    });
  }

  void JoinPeer() { peer_.join(); }

  serial::PseudoTerminal pty_;
  serial::Link link_{std::make_unique<serial::PosixBackend>(),
                     [this](int) { return pty_.SlavePath(); }};
  Module1 m_;
  Master master_{m_, link_};
  std::thread peer_;
  std::vector<Bytes> requests_;  // written by the peer, read after JoinPeer()
};

TEST_F(MasterPtyTest, ReadAndWriteCompleteAgainstTheScriptedPeer) {
  m_.HoldingRegs[0] = 100;
  m_.HoldingRegs[1] = -1;
  WaitLongForThePeer();
  StartPeer({
      {8, kInputsReply},
      {13, {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x41, 0xC8}},
  });

  const Result read = master_.ReadInputRegisters(1, 0, 4, 0);
  EXPECT_TRUE(read.ok()) << read.Text();
  const Result write = master_.WriteMultipleRegisters(1, 0, 2, 0);
  EXPECT_TRUE(write.ok()) << write.Text();
  JoinPeer();

  EXPECT_EQ(m_.InputRegs[0], 258);
  EXPECT_EQ(m_.InputRegs[3], 1800);
  EXPECT_EQ(master_.CommOk, std::optional<bool>(true));
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0], kReadInputsRequest);
  const Bytes writeHead = {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x64, 0xFF, 0xFF};
  ASSERT_EQ(requests_[1].size(), 13u);
  EXPECT_EQ(Bytes(requests_[1].begin(), requests_[1].begin() + 11), writeHead);
}

// The poll bound is a deadline of 10 us a poll from the send, so factor 1
// waits 200 ms on any machine, however fast or slow it is.
TEST_F(MasterPtyTest, MissingReplyFailsAfter200msAtFactorOne) {
  const auto start = Clock::now();
  const Result r = master_.ReadInputRegisters(1, 0, 4, 0);
  const auto took = Clock::now() - start;
  std::cout << "time-out at factor 1 after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_EQ(r.status, Status::Timeout) << r.Text();
  EXPECT_EQ(m_.WaitCount, 20001);
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, kHangGuard);
}

TEST_F(MasterPtyTest, PeerThatHangsUpFailsTheNextExchangesWithoutHanging) {
  WaitLongForThePeer();
  StartPeer({{8, kInputsReply}});
  ASSERT_TRUE(master_.ReadInputRegisters(1, 0, 4, 0).ok());
  JoinPeer();
  pty_.HangUp();

  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto start = Clock::now();
    const Result r = master_.ReadHoldingRegisters(1, 0, 5, 0);
    EXPECT_EQ(r.status, Status::PortError) << "attempt " << attempt << ": " << r.Text();
    EXPECT_NE(r.osMessage.find("device lost"), std::string::npos) << r.Text();
    EXPECT_LT(Clock::now() - start, kHangGuard);
  }
}

TEST_F(MasterPtyTest, PeerThatHangsUpWhileTheMasterWaitsEndsTheWait) {
  WaitLongForThePeer();
  peer_ = std::thread([this] {
    requests_.push_back(ReadPeer(pty_.MasterFd(), 8));
    pty_.HangUp();
  });
  const Result r = master_.ReadInputRegisters(1, 0, 4, 0);
  JoinPeer();
  EXPECT_EQ(r.status, Status::PortError) << r.Text();
  EXPECT_LT(m_.WaitCount, 16 * kPollsPerFactor) << "the hang-up ended the wait before its bound";
}

}  // namespace
}  // namespace modbus
