// How the window's work reaches the session and its results come back: the
// jobs go to the executor, the results return to the window's thread in
// the order the session produced them, and the observers hear of each one.
#include "window/form1.h"
#include "window/line_observer.h"

namespace window {

void Form1::AddObserver(LineObserver* observer) {
  observers_.push_back(observer);
}

void Form1::Tell(const session::OpenResult& r) {
  if (r.error) return;
  for (LineObserver* o : observers_) o->PortOpened(r);
}

void Form1::Tell(const session::PollResult& r) {
  for (LineObserver* o : observers_) {
    if (!r.frames.empty()) o->FramesCrossed(r.frames);
    o->Polled(r);
  }
}

void Form1::Tell(const session::WriteResult& r) {
  if (r.frames.empty()) return;
  for (LineObserver* o : observers_) o->FramesCrossed(r.frames);
}

void Form1::Tell(const session::ConfigResult& r) {
  if (r.frames.empty()) return;
  for (LineObserver* o : observers_) o->FramesCrossed(r.frames);
}

void Form1::Tell(const session::ScanResult& r) {
  if (r.frames.empty()) return;
  for (LineObserver* o : observers_) o->FramesCrossed(r.frames);
}

void Form1::TellClosed() {
  for (LineObserver* o : observers_) o->PortClosed();
}

void Form1::Deliver(std::function<void()> show) {
  if (std::this_thread::get_id() == windowThread_) {
    show();
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(deliveredMutex_);
    delivered_.push_back(std::move(show));
  }
  QMetaObject::invokeMethod(this, "TakeDelivered", Qt::QueuedConnection);
}

// One at a time from the shared queue: a result shown inside a message box's
// event loop leaves the rest to whichever call comes next, still in order.
void Form1::TakeDelivered() {
  for (;;) {
    std::function<void()> show;
    {
      const std::lock_guard<std::mutex> lock(deliveredMutex_);
      if (delivered_.empty()) return;
      show = std::move(delivered_.front());
      delivered_.pop_front();
    }
    show();
  }
}

// A tick that fell due while the job ran runs now, as the timer would have
// delivered it once the handler returned.
void Form1::JobDone() {
  if (!tickWaiting_ || inFlight_) return;
  tickWaiting_ = false;
  TimScan_Timer();
}

}  // namespace window
