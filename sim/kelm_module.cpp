/*
 * Turns the bytes heard into exchanges and holds the address and rate that configuration frames
 * can change. Receive buffers bytes and takes out each frame as soon as its end can be told;
 * Silence settles what is left, as a frame or as discarded bytes. Handle routes a frame by its
 * address, and InjectFault has the last word on the reply. After a bad checksum no frame is taken
 * until the buffer is discarded, so the caller must report the gaps on the line.
 */
#include "sim/kelm_module.h"

#include <utility>

#include "sim/baud_codes.h"
#include "sim/modbus_functions.h"
#include "sim/request_scan.h"

namespace sim {

KelmModule::KelmModule(ModuleSetup setup)
    : address_(setup.address),
      baud_(setup.baud),
      ignoreSetAddress_(setup.ignoreSetAddress),
      ignoreSetBaud_(setup.ignoreSetBaud),
      tables_(setup.tables),
      faults_(std::move(setup.faults)),
      heardRate_(setup.baud) {}

bool KelmModule::Hears(const serial::LineSettings& line) const {
  return line.baud == baud_ && line.parity == serial::Parity::None && line.dataBits == 8 &&
         line.stopBits == 2;
}

Exchange KelmModule::Dropped(const char* note) {
  Exchange ex;
  // Hands the bytes over and leaves the buffer empty in one step, so Hearing turns false.
  ex.heard = std::exchange(buffer_, {});
  ex.rate = heardRate_;
  ex.note = note;
  return ex;
}

std::vector<Exchange> KelmModule::Receive(std::span<const uint8_t> bytes,
                                          const serial::LineSettings& line) {
  std::vector<Exchange> out;
  if (bytes.empty()) return out;
  if (!Hears(line)) {
    // What a receiver at another rate makes of a frame is garbage; so is a
    // frame it was in the middle of.
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    heardRate_ = line.baud;
    // The bad frame leaves with the buffer, so the next bytes at the right settings start afresh.
    corrupt_ = false;
    out.push_back(Dropped("noise: line settings differ from the module's"));
    return out;
  }
  heardRate_ = line.baud;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  // A corrupt buffer is not scanned again: the bad frame still stands at its start, and where the
  // next one begins is unknown.
  if (!corrupt_) TakeFrames(out);
  return out;
}

void KelmModule::TakeFrames(std::vector<Exchange>& out) {
  // One call may bring several frames: two whole requests and part of a third give two exchanges,
  // and the part stays buffered.
  while (!buffer_.empty()) {
    const RequestScan scan = ScanRequest(buffer_, crc_);
    if (scan.result == ScanResult::NeedMore) return;
    if (scan.result == ScanResult::Corrupt) {
      corrupt_ = true;
      return;
    }
    std::vector<uint8_t> frame(buffer_.begin(), buffer_.begin() + scan.length);
    buffer_.erase(buffer_.begin(), buffer_.begin() + scan.length);
    out.push_back(Handle(std::move(frame)));
  }
}

std::vector<Exchange> KelmModule::Silence() {
  std::vector<Exchange> out;
  if (buffer_.empty()) return out;
  if (corrupt_) {
    out.push_back(Dropped("bad checksum"));
  } else if (IsWholeFrame(buffer_, crc_)) {
    // Reached by a frame whose length ScanRequest could not tell, such as one with an unknown
    // function; the silence marks its end.
    out.push_back(Handle(std::exchange(buffer_, {})));
  } else {
    out.push_back(Dropped("no complete frame before the silence"));
  }
  corrupt_ = false;
  return out;
}

Exchange KelmModule::Handle(std::vector<uint8_t> frame) {
  Exchange ex;
  ex.heard = std::move(frame);
  ex.rate = heardRate_;
  // Tested before the module's own address, so configuration works whatever address the module
  // has.
  if (IsConfigFrame(ex.heard)) {
    Configure(ex);
    InjectFault(ex, false);
  } else if (ex.heard[0] == kBroadcastAddress) {
    // Not taken, and never answered, even by a module given address 0:
    // replies from every module on the line would collide.
    ex.note = "broadcast";
  } else if (ex.heard[0] != address_) {
    ex.note = "other address";
  } else {
    ex.reply = AnswerRequest(ex.heard, tables_);
    InjectFault(ex, true);
  }
  return ex;
}

void KelmModule::Configure(Exchange& ex) {
  const auto& f = ex.heard;
  if (f[1] == kSetAddress) {
    if (!ignoreSetAddress_) address_ = f[2];
    ex.reply = f;
  } else if (f[1] == kSetBaud) {
    const uint32_t rate = RateOfCode(f[2]);
    if (rate == 0) {
      // The reply stays empty, so InjectFault draws no fault and keeps this note.
      ex.note = "unknown baud code";
      return;
    }
    ex.reply = f;  // the echo still leaves at the old rate
    if (ignoreSetBaud_) return;
    ex.newBaud = rate;
    // Takes effect at once, while ex.rate still holds the old rate for the echo. A fault that
    // drops the echo does not undo the change.
    baud_ = rate;
  } else {
    ex.reply = {kConfigAddress, kQueryAddress, address_, 0, 0};
    modbus::CloseFrame(crc_, ex.reply);
  }
}

void KelmModule::InjectFault(Exchange& ex, bool modbusReply) {
  // Next is not called for a frame without a reply, so the fault sequence advances only with
  // replies.
  if (ex.reply.empty()) {
    // A more specific note set earlier is kept.
    if (*ex.note == '\0') ex.note = "frame too short for its function";
    return;
  }
  ex.fault = faults_.Next();
  faults_.Apply(ex.fault, ex.reply, modbusReply, crc_);
  // A configuration reply has no exception form and leaves unchanged: the
  // record says what went out.
  if (ex.fault == Fault::Exception && !modbusReply) ex.fault = Fault::Ok;
  if (ex.fault == Fault::Drop) ex.note = "fault: reply dropped";
}

}  // namespace sim
