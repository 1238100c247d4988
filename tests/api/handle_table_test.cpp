/*
 * Exercises the table that turns 32-bit handle values into object pointers, first on one thread
 * and then under contention. A value is registered, can be decoded or held while open, and is dead
 * once taken; taking it also waits until the holds on it are released. The simpler tests use
 * made-up pointers and compare them only, while the last one frees real objects to show that a
 * hold keeps its object alive.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "api/handle_table.h"

namespace orvane {
namespace {

// Gives distinct, non-null, 16-aligned pointers for n from 1 up: Fake(1) is 0x10. Nothing lives
// there, so they may be compared but not dereferenced.
OpenHandle* Fake(std::uintptr_t n) { return reinterpret_cast<OpenHandle*>(n * 16); }

TEST(HandleTable, ReservedValuesNeverDecode) {
  HandleTable table;
  // Nothing is registered yet, so even 0x80001234, which has the top bit of a real handle, must be
  // refused by all three lookups.
  for (std::uint32_t value : {0u, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80001234u, 0x12345678u}) {
    EXPECT_EQ(DecodeHandle(table, value), nullptr) << std::hex << value;
    EXPECT_EQ(HoldHandle(table, value), nullptr) << std::hex << value;
    EXPECT_EQ(TakeHandle(table, value), nullptr) << std::hex << value;
  }
}

TEST(HandleTable, OpenHandlesDecodeAndClosedOnesDoNot) {
  HandleTable table;
  std::uint32_t a = RegisterHandle(table, Fake(1));
  std::uint32_t b = RegisterHandle(table, Fake(2));
  ASSERT_NE(a, INVALID_HANDLE_VALUE32);
  EXPECT_NE(a & 0x80000000u, 0u);
  EXPECT_NE(a, 0x80000000u);
  EXPECT_EQ(DecodeHandle(table, a), Fake(1));
  EXPECT_EQ(DecodeHandle(table, b), Fake(2));
  EXPECT_EQ(TakeHandle(table, a), Fake(1));
  EXPECT_EQ(DecodeHandle(table, a), nullptr);
  EXPECT_EQ(HoldHandle(table, a), nullptr);
  EXPECT_EQ(DecodeHandle(table, b), Fake(2));
  EXPECT_EQ(TakeHandle(table, a), nullptr);  // a second close changes nothing
  EXPECT_EQ(DecodeHandle(table, b), Fake(2));
  EXPECT_EQ(TakeHandle(table, b), Fake(2));
}

TEST(HandleTable, AReusedSlotDoesNotReviveTheOldValue) {
  HandleTable table;
  std::uint32_t old = RegisterHandle(table, Fake(3));
  TakeHandle(table, old);
  // Cycle through enough handles that the old slot is handed out again.
  std::vector<std::uint32_t> fresh;
  bool reused = false;
  // The low 16 bits are taken as the slot, so 70000 rounds exceed the 65536 possible slots and
  // must come back to the old one. Each handle is taken at once, so the table does not fill up. On
  // reuse the upper bits must differ, or the old value would decode again.
  for (int i = 0; i < 70000 && !reused; ++i) {
    std::uint32_t h = RegisterHandle(table, Fake(4));
    ASSERT_NE(h, INVALID_HANDLE_VALUE32);
    reused = (h & 0xFFFF) == (old & 0xFFFF);
    EXPECT_NE(h, old);
    TakeHandle(table, h);
  }
  EXPECT_TRUE(reused);
  EXPECT_EQ(DecodeHandle(table, old), nullptr);
}

TEST(HandleTable, ConcurrentOpenAndDecode) {
  HandleTable table;
  std::atomic<bool> stop{false};
  std::uint32_t stable = RegisterHandle(table, Fake(9));
  std::thread reader([&] {
    while (!stop) ASSERT_EQ(DecodeHandle(table, stable), Fake(9));
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t, &table] {
      std::set<std::uint32_t> mine;
      for (int i = 0; i < 2000; ++i) {
        std::uint32_t h = RegisterHandle(table, Fake(100 + t));
        // The insert fails if a value is handed out twice while still open. Handles are kept until
        // the loop ends, so up to 8000 can be live beside the stable one.
        ASSERT_TRUE(mine.insert(h).second);
        ASSERT_EQ(DecodeHandle(table, h), Fake(100 + t));
      }
      for (std::uint32_t h : mine) TakeHandle(table, h);
    });
  }
  for (auto& w : writers) w.join();
  // Set only after the writers are joined, so the reader decodes throughout their work, and before
  // its own join, which would otherwise not return.
  stop = true;
  reader.join();
  TakeHandle(table, stable);
  EXPECT_EQ(OpenHandleCount(table), 0u);
}

TEST(HandleTable, ACloseWaitsForTheCallsHoldingItsHandleAndForNoOthers) {
  HandleTable table;
  const std::uint32_t a = RegisterHandle(table, Fake(5));
  const std::uint32_t b = RegisterHandle(table, Fake(6));
  ASSERT_EQ(HoldHandle(table, a), Fake(5));  // a call in progress on a
  std::atomic<bool> returned{false};
  std::thread closer([&] {
    EXPECT_EQ(TakeHandle(table, a), Fake(5));
    returned = true;
  });
  // The value is dead at once: new calls on it are refused while the close waits.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (DecodeHandle(table, a) != nullptr && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(HoldHandle(table, a), nullptr);
  // Calls and closes of another handle go on meanwhile.
  {
    // The inner scope ends this hold before b is taken; otherwise this thread would wait for
    // itself.
    HandleHold other(table, b);
    EXPECT_EQ(other.get(), Fake(6));
  }
  EXPECT_EQ(TakeHandle(table, b), Fake(6));
  // Gives a close that wrongly ignores the hold time to set the flag. A correct one stays blocked
  // however long this takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());  // a's object is still in use
  ReleaseHandle(table, a);
  closer.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(OpenHandleCount(table), 0u);
}

// Real objects that the closing side frees: a call that used one after its close had
// freed it shows under the sanitizers, a call that saw another object fails here.
TEST(HandleTable, HeldObjectsOutliveTheirCloseUnderLoad) {
  HandleTable table;
  struct Object {
    std::uint32_t value = 0;
    std::atomic<int> uses{0};
  };
  constexpr int SLOTS = 4;
  std::array<std::atomic<std::uint32_t>, SLOTS> values;
  auto make = [&table] {
    Object* object = new Object();
    object->value = RegisterHandle(table, reinterpret_cast<OpenHandle*>(object));
    return object->value;
  };
  for (auto& value : values) value = make();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, held{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(77 + t);
      while (!stop) {
        std::atomic<std::uint32_t>& slot = values[random() % SLOTS];
        if (t < 2) {
          // Closing side: take the value, free its object, put a new one in its place.
          const std::uint32_t value = slot.exchange(INVALID_HANDLE_VALUE32);
          if (value == INVALID_HANDLE_VALUE32) continue;
          Object* object = reinterpret_cast<Object*>(TakeHandle(table, value));
          if (!object || object->value != value || object->uses.load() != 0) ++wrong;
          delete object;
          slot = make();
        } else {
          const std::uint32_t value = slot.load();
          HandleHold hold(table, value);
          auto* object = reinterpret_cast<Object*>(hold.get());
          // The value may have been closed between the load and the hold, so null is an expected
          // outcome, not an error.
          if (!object) continue;
          ++object->uses;
          if (object->value != value) ++wrong;
          std::this_thread::yield();
          --object->uses;
          ++held;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (auto& thread : threads) thread.join();
  // A closer refills its slot before it checks stop, so each slot holds a live object again once
  // the threads are joined.
  for (auto& value : values) delete reinterpret_cast<Object*>(TakeHandle(table, value));
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(held.load(), 0);
  EXPECT_EQ(OpenHandleCount(table), 0u);
}

}  // namespace
}  // namespace orvane
