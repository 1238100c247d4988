/*
 * Opens contents through the exported calls against a test OS layer and a temporary folder, then
 * looks behind the returned numbers to check what each open decided. The fixture builds a
 * description image in memory, passes it to ApiOpen and lists the handles it gets, so that
 * TearDown can close what a test left open. DecodeHandle leads from a number to the handle object
 * and on to the content entry that opens of one id share, where the result of probing for the
 * single file is kept. Tests use different ids, and a test's order of opens, closes and file
 * changes is part of what it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/api.h"
#include "api/handle_table.h"
#include "api/open_close.h"
#include "api/open_handle.h"
#include "api/process.h"
#include "api/startup.h"
#include "config/settings.h"
#include "description/content_id.h"
#include "process/test_process.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

constexpr std::uint32_t READ = OV_GENERIC_READ;
constexpr std::uint32_t WRITE = OV_GENERIC_READ | OV_GENERIC_WRITE;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;

// Copies n in the machine's byte order into the first four bytes, so different numbers give
// different ids. The constant at byte 8 keeps even IdOf(0) from being all zero.
ContentId IdOf(std::uint32_t n) {
  ContentId id{};
  std::memcpy(id.bytes, &n, 4);
  id.bytes[8] = 0xC3;
  return id;
}

class OpenCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(process.Renew());
    os.facts.executablePath = folder.Child(u"host.exe");
    folder.MakeFolder(u"p");
  }
  void TearDown() override {
    // Calls ApiClose and not Close, which erases from the vector this loop walks. The fixture's
    // members still exist here, so handles are closed while the process and the OS layer are in
    // place.
    for (std::uint32_t h : open) ApiClose(h);
  }

  // The content length is pieceSize times pieces: Image(100, 2) describes 200 bytes. The pieces
  // are only described here, no piece file is written.
  std::vector<std::uint8_t> Image(std::uint64_t pieceSize, unsigned pieces = 1) {
    return test::DescriptionBuilder(folder.Child(u"h"), folder.Child(u"p")).AddPieces(pieces, pieceSize).Image();
  }
  // A null image makes ApiOpen look for a description file instead. A failed open is not listed,
  // so TearDown never closes BAD.
  std::uint32_t Open(const ContentId& id, std::uint32_t flags, std::vector<std::uint8_t>* image) {
    std::uint32_t h = ApiOpen(&id, flags, image ? image->data() : nullptr);
    if (h != BAD) open.push_back(h);
    return h;
  }
  // Takes the handle off the list as well, otherwise TearDown would close the same number a second
  // time.
  void Close(std::uint32_t h) {
    ApiClose(h);
    open.erase(std::remove(open.begin(), open.end(), h), open.end());
  }
  std::u16string SingleFile(const ContentId& id) { return u"p\\" + ContentIdText(id) + u".ppft"; }

  test::ScopedTestOs os;
  test::ScopedProcess process;  // after the layer: torn down under it
  test::TempFolder folder;
  std::vector<std::uint32_t> open;
};

TEST_F(OpenCloseTest, OpenReportsLengthAndPointerRules) {
  auto image = Image(100, 2);
  std::uint32_t h = Open(IdOf(1), READ, &image);
  ASSERT_NE(h, BAD);
  EXPECT_EQ(ApiGetLength(h), 200u);
  // The third argument is the upper half of a signed 64-bit position. 0x80000000 there makes it
  // negative, which is refused and leaves the position at 0.
  EXPECT_EQ(ApiSetPointer(h, 0, static_cast<std::int32_t>(0x80000000u)), BAD);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, h)->position, 0u);
  // The largest positive position is accepted although the content has only 200 bytes. The result
  // is 0 for success, not the low half, which would be 0xFFFFFFFF here and look like BAD.
  EXPECT_EQ(ApiSetPointer(h, 0xFFFFFFFFu, 0x7FFFFFFF), 0u);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, h)->position, 0x7FFFFFFFFFFFFFFFull);
  Close(h);
  EXPECT_EQ(ApiGetLength(h), 0u);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, h), nullptr);
}

TEST_F(OpenCloseTest, AHandleWithoutWriteAccessCannotWrite) {
  auto image = Image(100);
  std::uint32_t h = Open(IdOf(2), READ, &image);
  ASSERT_NE(h, BAD);
  // Starts at a value other than 0, so the check below proves that a refused write still sets the
  // count.
  std::uint32_t done = 9;
  EXPECT_EQ(ApiWrite(h, "abc", 3, &done), err::ACCESS_DENIED);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(ApiWrite(h, "abc", 3, nullptr), err::ACCESS_DENIED);  // no count pointer is fine
}

TEST_F(OpenCloseTest, AMissingDescriptionFailsAndCreatesNothing) {
  TheProcess().settings.descriptionRoot = folder.path();
  StartUp(TheProcess());
  // Set again because StartUp reads the settings and may have replaced the root given before it.
  TheProcess().settings.descriptionRoot = folder.path();
  // With no image the description must come from the root, which holds none. The flags would let a
  // successful open create the single file, so its absence below shows that the open stopped
  // earlier.
  EXPECT_EQ(Open(IdOf(3), WRITE | OV_OPEN_SINGLE_FILE, nullptr), BAD);
  EXPECT_FALSE(folder.Exists(u"p\\" + ContentIdText(IdOf(3)) + u".ppft"));
  EXPECT_EQ(OpenHandleCount(TheProcess().handles), 0u);
}

TEST_F(OpenCloseTest, DeletingAnOpenContent) {
  auto image = Image(100);
  ContentId id = IdOf(4);
  std::uint32_t a = Open(id, READ, &image);
  std::uint32_t b = Open(id, READ, &image);
  ASSERT_NE(a, BAD);
  ASSERT_NE(b, BAD);
  // Deleting succeeds while two handles are open, and both report length 0 from then on. The id
  // stays refused until the last of them is closed: closing a alone is not enough.
  EXPECT_EQ(ApiDelete(&id), 1u);
  EXPECT_EQ(ApiGetLength(a), 0u);
  EXPECT_EQ(ApiGetLength(b), 0u);
  EXPECT_EQ(Open(id, READ, &image), BAD);
  Close(a);
  EXPECT_EQ(Open(id, READ, &image), BAD);
  Close(b);
  EXPECT_NE(Open(id, READ, &image), BAD);  // built again from the image
  ContentId unknown = IdOf(99);
  // An id that was never opened also counts as deleted.
  EXPECT_EQ(ApiDelete(&unknown), 1u);
}

TEST_F(OpenCloseTest, ASecondOpenLeavesTheHostsImageAlone) {
  auto image = Image(100);
  std::uint32_t a = Open(IdOf(5), READ, &image);
  ASSERT_NE(a, BAD);
  auto second = Image(100);
  // Changes one byte of the second image. It must survive the open, which finds the entry made for
  // a by its id and does not write into the image passed with b.
  second[18] = 0x33;
  std::uint32_t b = Open(IdOf(5), READ, &second);
  ASSERT_NE(b, BAD);
  EXPECT_EQ(second[18], 0x33);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, a)->pieces.entry, DecodeHandle(TheProcess().handles, b)->pieces.entry);
}

TEST_F(OpenCloseTest, AnExistingSingleFileIsUsedWithoutBeingAskedFor) {
  auto image = Image(100);
  ContentId id = IdOf(6);
  folder.WriteFile(SingleFile(id), std::string(100, 's'));
  std::uint32_t h = Open(id, READ | OV_OPEN_UNBUFFERED_READ, &image);
  ASSERT_NE(h, BAD);
  OpenHandle* handle = DecodeHandle(TheProcess().handles, h);
  // The flags above did not ask for a single file: finding one beside the pieces is enough. The
  // unbuffered flag is then dropped and the sector size becomes 1, so reads need no alignment.
  EXPECT_TRUE(handle->InSingleFileMode());
  EXPECT_EQ(handle->pieces.flags & OV_OPEN_UNBUFFERED_READ, 0u);
  EXPECT_EQ(handle->pieces.sectorSize, 1u);
  // The finding is kept for the entry's other opens, apart from the header image.
  EXPECT_EQ(handle->pieces.entry->runtime.singleFile, SingleFileProbe::OPENED);
  EXPECT_EQ(GetHeaderFlags(HeaderBytes(*handle->pieces.entry)), 0);
}

TEST_F(OpenCloseTest, AWriterCreatesTheSingleFileSizedToTheContent) {
  struct Case {
    std::uint64_t length;
    const char* settings;
  } cases[] = {{100u << 20, ""}, {100u << 20, "sparse=0\r\n"}, {1u << 20, ""}};
  // Each case takes a fresh id (70, 71, 72), so none meets the file or the entry of the case
  // before.
  std::uint32_t n = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The settings are read once per process, so each case needs a new one, and its file must be
    // written before the first open.
    ASSERT_TRUE(process.Renew());
    folder.WriteFile(u"appdata\\conf\\vorn.ini", std::string("[NET]\r\n") + c.settings);
    auto image = Image(c.length);
    ContentId id = IdOf(n++);
    std::uint32_t h = Open(id, WRITE | OV_OPEN_SINGLE_FILE, &image);
    ASSERT_NE(h, BAD);
    Close(h);
    OsHandle file = OS_INVALID_HANDLE;
    ASSERT_EQ(Os().OpenFile(folder.Child(SingleFile(id)), fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL,
                            fileopen::OPEN_EXISTING, 0, &file),
              0u);
    // Stays 0 if the size query fails, which then shows as a mismatch with the content's length.
    std::uint64_t size = 0;
    Os().GetFileSize(file, &size);
    Os().CloseHandle(file);
    EXPECT_EQ(size, c.length);
  }
  // Only the large content without sparse files extends its valid data, to one byte short.
  EXPECT_EQ(os.faults.Calls(test::OsCall::SetValidData), 1);
}

TEST_F(OpenCloseTest, AFailedProbeIsRememberedForTheEntry) {
  auto image = Image(100);
  ContentId id = IdOf(7);
  // The reader must come first. It does not create the missing file, and its finding is stored in
  // the entry. A writer with the same flag would otherwise create the file, as the test above
  // shows.
  std::uint32_t reader = Open(id, READ | OV_OPEN_SINGLE_FILE, &image);
  ASSERT_NE(reader, BAD);
  EXPECT_FALSE(DecodeHandle(TheProcess().handles, reader)->InSingleFileMode());
  std::uint32_t writer = Open(id, WRITE | OV_OPEN_SINGLE_FILE, &image);
  ASSERT_NE(writer, BAD);
  EXPECT_FALSE(DecodeHandle(TheProcess().handles, writer)->InSingleFileMode());
  EXPECT_FALSE(folder.Exists(SingleFile(id)));
  EXPECT_EQ(DecodeHandle(TheProcess().handles, writer)->pieces.entry->runtime.singleFile, SingleFileProbe::MISSING);
}

// Only a form never found is given up: one that went missing after an open found it is
// looked for again by the next opens.
TEST_F(OpenCloseTest, AFoundSingleFileIsLookedForAgainAfterItWentMissing) {
  auto image = Image(100);
  ContentId id = IdOf(20);
  folder.WriteFile(SingleFile(id), std::string(100, 's'));
  std::uint32_t first = Open(id, READ, &image);
  ASSERT_NE(first, BAD);
  const ContentEntry* entry = DecodeHandle(TheProcess().handles, first)->pieces.entry;
  Close(first);  // parked, with what the probe found
  folder.Remove(SingleFile(id));
  std::uint32_t second = Open(id, READ, &image);
  ASSERT_NE(second, BAD);
  // The same entry must come back from parking, otherwise the state checked below would belong to
  // a new probe.
  ASSERT_EQ(DecodeHandle(TheProcess().handles, second)->pieces.entry, entry);
  EXPECT_FALSE(DecodeHandle(TheProcess().handles, second)->InSingleFileMode());
  // This open fell back to the pieces, yet the entry keeps OPENED and not MISSING. That is what
  // lets the third open look again and find the file written in between.
  EXPECT_EQ(entry->runtime.singleFile, SingleFileProbe::OPENED);
  Close(second);
  folder.WriteFile(SingleFile(id), std::string(100, 's'));
  std::uint32_t third = Open(id, READ, &image);
  ASSERT_NE(third, BAD);
  EXPECT_TRUE(DecodeHandle(TheProcess().handles, third)->InSingleFileMode());
}

TEST_F(OpenCloseTest, TheVolumeProbeSetsTheSectorSizeOfWriters) {
  test::VolumeFacts d;
  d.physicalSector = 8192;
  os.facts.volumes[u'D'] = d;
  auto onDrive = test::DescriptionBuilder(u"D:\\data").AddPieces(1, 100).Image();
  std::uint32_t h = Open(IdOf(8), WRITE, &onDrive);
  ASSERT_NE(h, BAD);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, h)->pieces.sectorSize, 8192u);
  // A share has no drive letter to look up among the volumes, so the unit comes from the folder
  // query, set to 512 here.
  auto unc = test::DescriptionBuilder(u"\\\\server\\share").AddPieces(1, 100).Image();
  os.facts.folderIoUnit = 512;
  std::uint32_t u = Open(IdOf(9), WRITE, &unc);
  ASSERT_NE(u, BAD);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, u)->pieces.sectorSize, 512u);
  // A reader on the drive with 8192-byte sectors still gets 512, since only writable opens take
  // over the volume's sector size.
  std::uint32_t r = Open(IdOf(10), READ, &onDrive);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, r)->pieces.sectorSize, 512u);
}

// The p folder of an entry never changes: only its first writable open asks the
// system for the unit, later ones, also after the entry was parked, reuse the answer.
TEST_F(OpenCloseTest, AnEntryProbesItsVolumeOnce) {
  auto unc = test::DescriptionBuilder(u"\\\\server\\share").AddPieces(1, 100).Image();
  os.facts.folderIoUnit = 4096;
  // Calls are counted as a difference from here, so calls made earlier do not matter.
  const int before = os.faults.Calls(test::OsCall::GetFolderIoUnit);
  const std::uint32_t first = Open(IdOf(12), WRITE, &unc);
  ASSERT_NE(first, BAD);
  const std::uint32_t second = Open(IdOf(12), WRITE, &unc);
  ASSERT_NE(second, BAD);
  Close(first);
  Close(second);
  const std::uint32_t parked = Open(IdOf(12), WRITE, &unc);
  ASSERT_NE(parked, BAD);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, parked)->pieces.sectorSize, 4096u);
  EXPECT_EQ(os.faults.Calls(test::OsCall::GetFolderIoUnit) - before, 1);
  // Another content on the same folder probes for itself.
  ASSERT_NE(Open(IdOf(13), WRITE, &unc), BAD);
  EXPECT_EQ(os.faults.Calls(test::OsCall::GetFolderIoUnit) - before, 2);
}

TEST_F(OpenCloseTest, TheFirstHandleOfAProcessKeeps512PieceHandles) {
  // Must be in place before the first open, which reads the settings. The limit of 256 then shows
  // only from the second handle on.
  folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\nfilecache=256\r\n");
  auto image = Image(100);
  std::uint32_t first = Open(IdOf(11), READ, &image);
  std::uint32_t second = Open(IdOf(11), READ, &image);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, first)->pieces.pieceHandles.limit, 512);
  EXPECT_EQ(DecodeHandle(TheProcess().handles, second)->pieces.pieceHandles.limit, 256);
}

}  // namespace
}  // namespace orvane
