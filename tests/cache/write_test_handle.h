// What the write-path tests share: a handle's write-back object and piece object made
// directly from a description image (without the exports), the pool set up at a
// chosen size; the settings the write path reads are the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache/block_cache.h"
#include "cache/flush.h"
#include "cache/write_back.h"
#include "cache/write_path.h"
#include "config/settings.h"
#include "description/content_entry.h"
#include "description/content_id.h"
#include "pieces/handle_pieces.h"
#include "pieces/write_out.h"
#include "registry/completion_port.h"
#include "support/description_builder.h"

namespace orvane::test {

// The case name of a pool size in MiB, for cases run with and without a pool.
inline std::string PoolCaseName(const ::testing::TestParamInfo<std::int32_t>& item) {
  return item.param == 0 ? std::string("None") : std::to_string(item.param) + "MiB";
}

// What one host write returned: its code and the bytes it took.
struct WriteResult {
  std::uint32_t code;
  std::uint32_t done;
};

// A pool of the test's own, set up at `mib` (0: unusable).
struct ScopedPool {
  explicit ScopedPool(std::int32_t mib) { BlockCacheSetUp(pool, mib); }
  BlockPool pool;
};

// What a writable handle on the content a builder describes holds below the exports,
// with its calls as the exports make them, torn down as a close would.
class TestHandle {
 public:
  // `settings`, `pool`, `completion` and `errorLog` stand for the process's; the test keeps them.
  TestHandle(const DescriptionBuilder& description, const Settings& settings, BlockPool& pool,
             CompletionPort& completion, ErrorLog& errorLog)
      : image_(description.Image()) {
    entry_ = BuildContentEntryFromImage(image_.data());
    pieces.UseProcessParts(settings, volume_, completion, log_, errorLog);
    writeBack.pool = &pool;
    pieces.entry = entry_.get();
    pieces.flags = OV_GENERIC_READ | OV_GENERIC_WRITE;
    pieces.id.bytes[0] = 0x5A;
    SetUpHandlePieces(pieces);
  }
  ~TestHandle() {
    TearDownHandlePieces(pieces);
    TearDownWriteBack(writeBack);
  }
  TestHandle(const TestHandle&) = delete;
  TestHandle& operator=(const TestHandle&) = delete;

  // Each call takes the strategy an open would choose now (the tests change the mode,
  // the sector size and the settings between calls), unless a test pinned its own.
  std::uint32_t Write(const void* buffer, std::uint32_t count, std::uint32_t* done) {
    Choose();
    return WriteContent(writeBack, pieces, position, buffer, count, done);
  }
  std::uint32_t FlushAll() {
    Choose();
    return orvane::FlushAll(writeBack, pieces);
  }
  std::uint32_t FlushRange(std::uint64_t end) {
    Choose();
    return orvane::FlushRange(writeBack, pieces, end);
  }
  void FlushForClose() {
    Choose();
    orvane::FlushForClose(writeBack, pieces);
  }
  void Choose() { pieces.writeOut = pinnedWriteOut ? pinnedWriteOut : &ChooseWriteOut(pieces); }

  std::uint64_t position = 0;
  const WriteOutStrategy* pinnedWriteOut = nullptr;
  HandlePieces pieces;
  WriteBack writeBack;

 private:
  std::vector<std::uint8_t> image_;
  std::unique_ptr<ContentEntry> entry_;
  VolumeSupport volume_;  // a system that was never asked: no optional volume function
  LogClient log_;         // no channel: sends nothing
};

}  // namespace orvane::test
