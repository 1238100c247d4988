// A piece stream fed on a thread of its own, so that put hashes a block while the
// module writes it and the next one is read: the hash then adds little to the copy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "piece_hashing.h"

namespace orvane_tool {

class HashingThread {
 public:
  explicit HashingThread(std::vector<PieceStream::Span> pieces);
  ~HashingThread();
  HashingThread(const HashingThread&) = delete;
  HashingThread& operator=(const HashingThread&) = delete;

  // Starts hashing the content's bytes [at, at + size), as PieceStream::Feed takes them,
  // once the bytes fed before are hashed. They must stay as they are until the next
  // Feed or TakeFinished returns.
  void Feed(std::uint64_t at, const unsigned char* data, std::size_t size);
  // The pieces finished, once the bytes fed last are hashed.
  std::vector<std::pair<std::size_t, Checksum128>> TakeFinished();

 private:
  enum State { IDLE, WORK, STOP };
  // Waits while the state is `from`: a little while awake, as the next block comes
  // sooner than a sleeping thread is woken (on a virtual machine above all), then asleep.
  void WaitWhile(State from);
  void Set(State state);
  void Work();

  PieceStream stream_;
  std::atomic<int> state_{IDLE};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  const unsigned char* data_ = nullptr;  // written before WORK is set, read after
  std::uint64_t at_ = 0;
  std::size_t size_ = 0;
  std::thread thread_;
};

}  // namespace orvane_tool
