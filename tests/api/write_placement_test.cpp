// Bytes a write counts as done are in the files once a flush has succeeded; what the
// content cannot hold is not taken, and the write ends with 38 for it. Descriptions
// whose header, records and pieces disagree are where this breaks first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/open_handle.h"
#include "api/startup.h"
#include "description/content_id.h"
#include "process/test_process.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

constexpr std::uint32_t WRITE = OV_GENERIC_READ | OV_GENERIC_WRITE;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint32_t MiB = 1024 * 1024;
constexpr std::uint32_t K4 = 4096;
// Pieces p0.bin [0, 1 MiB) and p1.bin [1 MiB, 1 MiB + 4 KiB).
constexpr std::uint32_t PIECES_END = MiB + K4;

struct PlacementCase {
  const char* name;
  std::uint64_t headerLength;
  std::vector<test::RecordSpec> records;
  bool singleFile;
  std::uint32_t count;  // written at position 0
  std::uint32_t result;
  std::uint32_t done;
  // A header whose length or records disagree with the pieces: the open refuses it, so
  // no write ever meets it.
  bool refused = false;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

// Entries outlive a test in the process-wide registry, so every case has its own id.
ContentId NextId() {
  static std::uint8_t next = 0;
  ContentId id{{0x51, 0x7A, 0x09}};
  id.bytes[15] = ++next;
  return id;
}

class WritePlacementTest : public ::testing::TestWithParam<PlacementCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(process.Renew());
    os.facts.executablePath = folder.Child(u"host.exe");
    folder.MakeFolder(u"p");
  }
  void TearDown() override {
    if (h != BAD) ApiClose(h);
  }

  // What the files hold of [0, end): the pieces' files, or the one-file form.
  std::string Written(bool singleFile, std::uint32_t end) const {
    if (singleFile) return folder.ReadFile(u"p\\" + ContentIdText(id) + u".ppft").substr(0, end);
    std::string bytes = folder.ReadFile(u"p\\p0.bin").substr(0, MiB);
    if (end > MiB) bytes += folder.ReadFile(u"p\\p1.bin").substr(0, K4);
    return bytes.substr(0, end);
  }

  test::ScopedTestOs os;
  test::ScopedProcess process;  // after the layer: torn down under it
  test::TempFolder folder;
  ContentId id = NextId();
  std::uint32_t h = BAD;
};

TEST_P(WritePlacementTest, WhatAWriteCountsReachesTheFiles) {
  const PlacementCase& c = GetParam();
  test::DescriptionBuilder builder(folder.Child(u"h"), folder.Child(u"p"));
  builder.AddPiece({"p0.bin", 0, MiB, ""}).AddPiece({"p1.bin", MiB, K4, ""}).HeaderLength(c.headerLength);
  for (const test::RecordSpec& record : c.records) builder.AddRecord(record);
  std::vector<std::uint8_t> image = builder.Image();
  h = ApiOpen(&id, WRITE | (c.singleFile ? OV_OPEN_SINGLE_FILE : 0), image.data());
  if (c.refused) {
    EXPECT_EQ(h, BAD);
    return;
  }
  ASSERT_NE(h, BAD);
  ASSERT_EQ(ApiGetLength(h), PIECES_END);

  std::string data(c.count, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23 + (i >> 12) % 3);
  std::uint32_t done = 0;
  EXPECT_EQ(ApiWrite(h, data.data(), c.count, &done), c.result);
  EXPECT_EQ(done, c.done);
  EXPECT_EQ(ApiFlush(h), 0u);
  EXPECT_TRUE(Written(c.singleFile, done) == data.substr(0, done)) << "the counted bytes are not in the files";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WritePlacementTest,
    ::testing::Values(
        // The header knows no length, or a shorter one than the pieces: refused at open.
        PlacementCase{"NoLengthAndAnEmptyRecord", 0, {{0, 0, 0}}, false, PIECES_END, 0, 0, true},
        PlacementCase{"NoLengthAndPresentRecords", 0, {{0, MiB, MiB}, {MiB, K4, K4}}, false, PIECES_END, 0, 0, true},
        PlacementCase{"APresentRecordPastTheLength", MiB, {{0, MiB, 0}, {MiB, K4, K4}}, false, PIECES_END, 0, 0, true},
        PlacementCase{"NoRecordForTheLastPiece", PIECES_END, {{0, MiB, 0}}, false, PIECES_END, 0, PIECES_END},
        PlacementCase{"PastTheLastPiece", 2 * MiB, {{0, 2 * MiB, 0}}, false, PIECES_END + K4, 0, 0, true},
        PlacementCase{"OneFileFormARecordPastTheLength", MiB, {{0, PIECES_END, 0}}, true, MiB + 424, 0, 0, true},
        // More than the pieces hold: they take what they can, the rest is refused.
        PlacementCase{
            "MoreThanThePiecesHold", PIECES_END, {{0, MiB, 0}, {MiB, K4, 0}}, false, PIECES_END + K4, 38, PIECES_END},
        // The one-file form ends at the content's length: the bytes past it are
        // refused, not kept for a flush that cannot write them.
        PlacementCase{"OneFileFormPastTheLength",
                      PIECES_END,
                      {{0, MiB, 0}, {MiB, K4, 0}},
                      true,
                      PIECES_END + 424,
                      38,
                      PIECES_END}),
    [](const ::testing::TestParamInfo<PlacementCase>& item) { return std::string(item.param.name); });

}  // namespace
}  // namespace orvane
