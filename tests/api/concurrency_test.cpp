// Many threads opening, closing, deleting and expiring a few contents at once.
// Meant to be run under the thread sanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api/handle_table.h"
#include "api/process.h"
#include "api/startup.h"
#include "description/content_id.h"
#include "process/test_process.h"
#include "registry/content_registry.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"

namespace orvane {
namespace {

// Eight threads share four contents, so opens, closes, deletes and expiry passes often meet on the
// same id. The counts checked after the join show whether opens and releases balanced.
TEST(Concurrency, OpensClosesDeletesAndExpiriesInterleave) {
  test::TempFolder folder;
  test::ScopedProcess process;
  constexpr int CONTENTS = 4;
  std::vector<ContentId> ids(CONTENTS);
  std::vector<std::vector<std::uint8_t>> images;
  for (int i = 0; i < CONTENTS; ++i) {
    std::memset(ids[i].bytes, 0, sizeof ids[i].bytes);
    ids[i].bytes[0] = static_cast<std::uint8_t>(0xE0 + i);
    images.push_back(test::DescriptionBuilder(folder.path()).AddPieces(2, 100 + i).Image());
  }
  const std::uint32_t parkedBefore = IdleListCount(TheProcess().registry);
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Fixed seeds make each thread's choices repeatable, though not the interleaving. Opens have
      // two chances in five and closes one, so handles pile up and contents tend to be open when
      // deletes arrive.
      std::mt19937 random(1234 + t);
      std::vector<std::uint32_t> mine;
      for (int step = 0; step < 400; ++step) {
        int which = random() % CONTENTS;
        switch (random() % 5) {
          case 0:
          case 1: {
            // Each thread hands in its own copy, as independent hosts would.
            std::vector<std::uint8_t> image = images[which];
            std::uint32_t h = ApiOpen(&ids[which], 0x80000000u, image.data());
            if (h != 0xFFFFFFFFu) {
              ++opened;
              std::uint64_t length = ApiGetLength(h);
              // Content 3 was built with two pieces of 103, so its length is 206. Zero is accepted
              // too, since another thread may delete the content while this handle is open.
              EXPECT_TRUE(length == 0 || length == 2u * (100 + which));
              mine.push_back(h);
            }
            break;
          }
          case 2:
            if (!mine.empty()) {
              ApiClose(mine.back());
              mine.pop_back();
            }
            break;
          case 3: ApiDelete(&ids[which]); break;
          default: ExpireIdle(TheProcess().registry);
        }
      }
      // Leftover handles must be closed here, or the handle and slot counts below would not reach
      // zero.
      for (std::uint32_t h : mine) ApiClose(h);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GT(opened.load(), 0);
  EXPECT_EQ(OpenHandleCount(TheProcess().handles), 0u);
  EXPECT_EQ(RegistrySlotCount(TheProcess().registry), 0u);
  // No slots remain, so these deletes clear what the threads left parked.
  for (const ContentId& id : ids) ApiDelete(&id);
  EXPECT_EQ(IdleListCount(TheProcess().registry), parkedBefore);
}

}  // namespace
}  // namespace orvane
