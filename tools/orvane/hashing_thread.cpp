#include "hashing_thread.h"

namespace orvane_tool {

HashingThread::HashingThread(std::vector<PieceStream::Span> pieces)
    : stream_(std::move(pieces)), thread_([this] { Work(); }) {}

HashingThread::~HashingThread() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HashingThread::Feed(std::uint64_t at, const unsigned char* data, std::size_t size) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return !busy_; });
    at_ = at;
    data_ = data;
    size_ = size;
    busy_ = true;
  }
  changed_.notify_all();
}

std::vector<std::pair<std::size_t, Checksum128>> HashingThread::TakeFinished() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return !busy_; });
  return stream_.TakeFinished();
}

void HashingThread::Work() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return busy_ || stop_; });
    if (busy_) {
      hold.unlock();
      stream_.Feed(at_, data_, size_);  // only this thread touches the stream while busy
      hold.lock();
      busy_ = false;
      changed_.notify_all();
    } else {
      return;
    }
  }
}

}  // namespace orvane_tool
