/*
 * Checks the life of a registry entry: the first open builds it, later opens share it, the last
 * release parks it on the idle list, and a reopen, expiry, overflow or ForgetContent takes it off
 * again. Tests tell reuse from a rebuild mainly by counting how often a description file is
 * opened. AcquireEntry and ReleaseEntry calls must pair up, since an entry is parked only at its
 * last release. Time stands under the fake clock, so ages are set by adding to the ticks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "description/content_id.h"
#include "os/os.h"
#include "registry/content_registry.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::OsCall;

// The number fills the first four bytes and the rest is the same for all, so two ids are equal
// only when their numbers are.
ContentId IdOf(std::uint32_t n) {
  std::uint8_t bytes[16] = {};
  std::memcpy(bytes, &n, 4);
  bytes[15] = 0x5A;
  ContentId id;
  std::memcpy(&id, bytes, 16);
  return id;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os.facts.fakeClock = true;
    settings.descriptionRoot = folder.path();
  }

  // Puts the file where an open without an image looks for it under descriptionRoot. With one
  // piece, the content's length equals pieceSize.
  void WriteDescription(const ContentId& id, std::uint64_t pieceSize = 100) {
    test::DescriptionBuilder builder(folder.path());
    builder.AddPieces(1, pieceSize);
    folder.WriteFile(u"Kelmar\\cf\\" + ContentIdText(id), builder.FileBytes());
  }
  // Counts attempts, so an open that finds no file counts as well.
  int DescriptionReads() { return os.faults.CallsWithPath(OsCall::OpenFile, u"Kelmar"); }

  test::ScopedTestOs os;
  test::TempFolder folder;
  Settings settings;  // the test's own, standing for the process's
  ContentRegistry registry;
};

TEST_F(RegistryTest, ReopenWithinTheIdleTimeReusesTheEntry) {
  ContentId id = IdOf(1);
  WriteDescription(id);
  ContentEntry* first = AcquireEntry(registry, settings, id, nullptr);
  ASSERT_EQ(UsableLength(*first), 100u);
  ReleaseEntry(registry, id);
  EXPECT_EQ(IdleListCount(registry), 1u);
  os.facts.ticks += IDLE_EXPIRY_MS - 1;
  ExpireIdle(registry);
  ContentEntry* again = AcquireEntry(registry, settings, id, nullptr);
  EXPECT_EQ(again, first);
  EXPECT_EQ(DescriptionReads(), 1);
  EXPECT_EQ(IdleListCount(registry), 0u);
  ReleaseEntry(registry, id);
}

TEST_F(RegistryTest, AParkedEntryExpiresAfter180Seconds) {
  ContentId id = IdOf(2);
  WriteDescription(id);
  AcquireEntry(registry, settings, id, nullptr);
  ReleaseEntry(registry, id);
  os.facts.ticks += IDLE_EXPIRY_MS;
  ExpireIdle(registry);
  EXPECT_EQ(IdleListCount(registry), 0u);
  AcquireEntry(registry, settings, id, nullptr);
  // The rebuild is shown by the second read and not by comparing pointers, because a new entry may
  // be given the address of the freed one.
  EXPECT_EQ(DescriptionReads(), 2);
  ReleaseEntry(registry, id);
}

TEST_F(RegistryTest, TheIdleListKeepsAt128) {
  // Ids 1000 to 1128 make 129 entries, one more than the list keeps. They are built from images,
  // so no description file has been opened when the loop ends.
  for (std::uint32_t n = 0; n < 129; ++n) {
    ContentId id = IdOf(1000 + n);
    std::vector<std::uint8_t> image = test::DescriptionBuilder(folder.path()).AddPieces(1, 10).Image();
    AcquireEntry(registry, settings, id, image.data());
    ReleaseEntry(registry, id);
  }
  EXPECT_EQ(IdleListCount(registry), 128u);
  // The oldest went: its reopen builds anew from the description file.
  WriteDescription(IdOf(1000));
  AcquireEntry(registry, settings, IdOf(1000), nullptr);
  EXPECT_EQ(DescriptionReads(), 1);
  // This parks 1000 again on a full list, which pushes out the next oldest, 1001. The newest,
  // 1128, is not touched by that.
  ReleaseEntry(registry, IdOf(1000));
  AcquireEntry(registry, settings, IdOf(1128), nullptr);  // the newest is still parked
  // No file was ever written for 1128, so a rebuild would have raised the count to 2.
  EXPECT_EQ(DescriptionReads(), 1);
  ReleaseEntry(registry, IdOf(1128));
}

TEST_F(RegistryTest, ConcurrentFirstOpensBuildOnce) {
  ContentId id = IdOf(3);
  WriteDescription(id);
  ContentEntry* seen[2] = {};
  // Either thread may come first, and the other may arrive during the build or after it; the
  // checks below hold for each order.
  std::thread a([&] { seen[0] = AcquireEntry(registry, settings, id, nullptr); });
  std::thread b([&] { seen[1] = AcquireEntry(registry, settings, id, nullptr); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(DescriptionReads(), 1);
  EXPECT_EQ(RegistryOpenCount(registry, id), 2);
  ReleaseEntry(registry, id);
  EXPECT_EQ(IdleListCount(registry), 0u);
  ReleaseEntry(registry, id);
  EXPECT_EQ(IdleListCount(registry), 1u);
  // A parked content counts as not open: -1, not 0.
  EXPECT_EQ(RegistryOpenCount(registry, id), -1);
}

TEST_F(RegistryTest, AMissingDescriptionIsNeverParked) {
  ContentId id = IdOf(4);
  for (int i = 1; i <= 2; ++i) {
    // Even without a description an entry comes back, with usable length 0, and it has to be
    // released like any other. The i-th open makes the i-th read, so the failure is not
    // remembered.
    ContentEntry* entry = AcquireEntry(registry, settings, id, nullptr);
    EXPECT_EQ(UsableLength(*entry), 0u);
    ReleaseEntry(registry, id);
    EXPECT_EQ(IdleListCount(registry), 0u);
    EXPECT_EQ(DescriptionReads(), i);
  }
}

TEST_F(RegistryTest, ForgettingAnOpenContent) {
  ContentId id = IdOf(5);
  WriteDescription(id);
  ContentEntry* entry = AcquireEntry(registry, settings, id, nullptr);
  AcquireEntry(registry, settings, id, nullptr);
  // Both opens hold the same entry, so the change shows through the pointer taken earlier. The
  // open count stays at 2, and both releases are still due.
  ForgetContent(registry, id);
  EXPECT_EQ(UsableLength(*entry), 0u);
  EXPECT_EQ(entry->describedLength, 100u);  // a delete leaves the described part as built
  ReleaseEntry(registry, id);
  EXPECT_EQ(RegistryOpenCount(registry, id), 1);
  ReleaseEntry(registry, id);
  EXPECT_EQ(IdleListCount(registry), 0u);
  // ForgetContent left the description file alone, so a new open reads it again and gets the full
  // 100 bytes.
  EXPECT_EQ(UsableLength(*AcquireEntry(registry, settings, id, nullptr)), 100u);
  EXPECT_EQ(DescriptionReads(), 2);
  ReleaseEntry(registry, id);
}

// Runs `during` once, as the first description file is opened: a delete that comes while
// the building open reads the description, outside the gate.
class DuringTheBuild : public OsWrapper {
 public:
  DuringTheBuild(OsLayer* target, std::function<void()> during) : OsWrapper(target), during_(std::move(during)) {
    InstallOs(this);
  }
  // Puts the wrapped layer back, so that layer must outlive this object.
  ~DuringTheBuild() override { InstallOs(target()); }
  std::uint32_t OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t flags, OsHandle* file) override {
    // The exchange empties during_ before the callback runs, so neither a later open nor one made
    // by the callback itself can start it again. It runs on the thread that is inside
    // AcquireEntry, before the file is opened.
    if (during_ && path.find(u"Kelmar") != std::u16string::npos) std::exchange(during_, nullptr)();
    return OsWrapper::OpenFile(path, access, share, disposition, flags, file);
  }

 private:
  std::function<void()> during_;
};

TEST_F(RegistryTest, AContentForgottenWhileBeingBuiltIsPublishedForgotten) {
  ContentId id = IdOf(9);
  WriteDescription(id);
  ContentEntry* entry = nullptr;
  {
    // Wraps the fault layer and passes the calls on to it, so DescriptionReads still counts them.
    // The block ends the hook before the second open.
    DuringTheBuild deleting(&os.faults, [&] { ForgetContent(registry, id); });
    entry = AcquireEntry(registry, settings, id, nullptr);
  }
  EXPECT_EQ(UsableLength(*entry), 0u);
  EXPECT_EQ(entry->describedLength, 100u);
  // The fault kind tells the two cases of usable length 0 apart: the build itself succeeded, as
  // the described length of 100 shows.
  EXPECT_EQ(entry->fault.kind, OpenFaultKind::NONE);  // forgotten, not refused
  ReleaseEntry(registry, id);
  EXPECT_EQ(IdleListCount(registry), 0u);
  EXPECT_EQ(UsableLength(*AcquireEntry(registry, settings, id, nullptr)), 100u);
  EXPECT_EQ(DescriptionReads(), 2);
  ReleaseEntry(registry, id);
}

TEST_F(RegistryTest, ForgettingAParkedOrUnknownContent) {
  ContentId id = IdOf(6);
  WriteDescription(id);
  AcquireEntry(registry, settings, id, nullptr);
  ReleaseEntry(registry, id);
  ASSERT_EQ(IdleListCount(registry), 1u);
  ForgetContent(registry, id);
  EXPECT_EQ(IdleListCount(registry), 0u);
  ForgetContent(registry, IdOf(7));  // neither open nor parked
  // Forgetting an unknown id must not leave a slot behind for it.
  EXPECT_EQ(RegistrySlotCount(registry), 0u);
}

TEST_F(RegistryTest, AnImageIsUsedOnlyByTheBuildingOpen) {
  ContentId id = IdOf(8);
  std::vector<std::uint8_t> image = test::DescriptionBuilder(folder.path()).AddPieces(2, 50).Image();
  // A marker: the building open clears this byte in the caller's own buffer, so whether it
  // survives shows whether an image was used.
  image[18] = 0x77;
  ContentEntry* entry = AcquireEntry(registry, settings, id, image.data());
  EXPECT_EQ(image[18], 0);
  EXPECT_EQ(UsableLength(*entry), 100u);
  // The 32-byte header and two 32-byte piece records: 32 + 2 * 32 = 96.
  EXPECT_EQ(entry->header.size(), 96u);
  EXPECT_EQ(static_cast<std::uint8_t>(entry->header[18]), 0);
  std::vector<std::uint8_t> other = image;
  other[18] = 0x55;
  EXPECT_EQ(AcquireEntry(registry, settings, id, other.data()), entry);
  // The entry was already open, so the second image was neither read into it nor written to.
  EXPECT_EQ(other[18], 0x55);
  ReleaseEntry(registry, id);
  ReleaseEntry(registry, id);
}

TEST(ContentIdOrder, ComparesFieldsInTheirOwnOrder) {
  // Bytes not listed stay 0; a list may hold at most 16.
  auto id = [](std::initializer_list<std::uint8_t> bytes) {
    std::uint8_t raw[16] = {};
    std::size_t i = 0;
    for (std::uint8_t b : bytes) raw[i++] = b;
    ContentId out;
    std::memcpy(&out, raw, 16);
    return out;
  };
  // Byte 3 is the top of the first field, so it outweighs byte 0.
  EXPECT_TRUE(ContentIdLess(id({0xFF, 0, 0, 0}), id({0, 0, 0, 1})));
  // Bytes 12-15 come before bytes 8-11.
  ContentId a = id({0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0});
  ContentId b = id({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
  // With bytes 0 to 7 equal, bytes 12-15 decide: 0 in a against 1 in b, so the 9s in a never
  // count.
  EXPECT_TRUE(ContentIdLess(a, b));
  EXPECT_FALSE(ContentIdLess(b, a));
  // An id is not less than itself, as a strict order for sorting or lookup requires.
  EXPECT_FALSE(ContentIdLess(a, a));
}

}  // namespace
}  // namespace orvane
