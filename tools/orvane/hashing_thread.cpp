#include "hashing_thread.h"

#include <chrono>

namespace orvane_tool {

namespace {

// Long enough to see the next block of a fast copy come, short enough that a slow one
// lets the thread sleep.
constexpr auto AWAKE = std::chrono::microseconds(500);

void Pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

HashingThread::HashingThread(std::vector<PieceStream::Span> pieces)
    : stream_(std::move(pieces)), thread_([this] { Work(); }) {}

HashingThread::~HashingThread() {
  WaitWhile(WORK);
  Set(STOP);
  thread_.join();
}

void HashingThread::WaitWhile(State from) {
  const auto until = std::chrono::steady_clock::now() + AWAKE;
  for (unsigned spin = 0; state_.load() == from; ++spin) {
    if (spin % 64 == 63 && std::chrono::steady_clock::now() > until) {
      std::unique_lock<std::mutex> hold(mutex_);
      // Counted before the state is looked at again: Set sees a sleeper, or this sees
      // the state Set stored.
      sleepers_.fetch_add(1);
      changed_.wait(hold, [&] { return state_.load() != from; });
      sleepers_.fetch_sub(1);
      return;
    }
    Pause();
  }
}

void HashingThread::Set(State state) {
  state_.store(state);
  if (sleepers_.load() > 0) {
    { std::lock_guard<std::mutex> hold(mutex_); }
    changed_.notify_all();
  }
}

void HashingThread::Feed(std::uint64_t at, const unsigned char* data, std::size_t size) {
  WaitWhile(WORK);
  at_ = at;
  data_ = data;
  size_ = size;
  Set(WORK);
}

std::vector<std::pair<std::size_t, Checksum128>> HashingThread::TakeFinished() {
  WaitWhile(WORK);
  return stream_.TakeFinished();
}

void HashingThread::Work() {
  for (;;) {
    WaitWhile(IDLE);
    if (state_.load() == STOP) return;
    stream_.Feed(at_, data_, size_);
    Set(IDLE);
  }
}

}  // namespace orvane_tool
