// A piece stream fed on a thread of its own, so that put hashes a block while the
// module writes it and the next one is read: the hash then adds little to the copy
// where writing is the slower of the two.
#pragma once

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
  void Work();

  PieceStream stream_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const unsigned char* data_ = nullptr;
  std::uint64_t at_ = 0;
  std::size_t size_ = 0;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace orvane_tool
