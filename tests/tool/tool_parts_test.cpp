// The tool's own small parts: sizes as people type them, and the layouts mkdesc plans.
#include <gtest/gtest.h>

#include <memory>

#include "byte_ranges.h"
#include "description/content_entry.h"
#include "layout_plan.h"
#include "sizes.h"

namespace orvane_tool {
namespace {

// What a mount may serve: stretches added in any order, touching or overlapping, merge,
// and a question about a stretch names its first byte outside them.
TEST(ByteRanges, MergesStretchesAndFindsTheFirstMissingByte) {
  ByteRanges ranges;
  ranges.Add(100, 200);
  ranges.Add(300, 400);
  ranges.Add(200, 250);  // touches the first: one stretch 100..250
  ranges.Add(50, 60);
  ranges.Add(55, 110);  // bridges into the first: 50..250
  ranges.Add(10, 10);   // empty: nothing
  const struct {
    std::uint64_t start, end, firstMissing;
  } cases[] = {
      {50, 250, 250},  {60, 120, 120},  {0, 60, 0},      {10, 11, 10},    {240, 260, 250}, {250, 300, 250},
      {300, 400, 400}, {350, 450, 400}, {399, 400, 400}, {400, 401, 400}, {120, 120, 120}, {50, 400, 250},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ranges.FirstMissing(c.start, c.end), c.firstMissing) << c.start << ".." << c.end;
    EXPECT_EQ(ranges.Covers(c.start, c.end), c.firstMissing == c.end) << c.start << ".." << c.end;
  }
  ranges.Add(0, 1000);  // swallows every stretch
  EXPECT_TRUE(ranges.Covers(0, 1000));
  EXPECT_EQ(ranges.FirstMissing(0, 1001), 1000u);
}

TEST(ParseSize, ReadsUnitsAndRefusesTheRest) {
  // Units are powers of 1024, even when written MB. A leading 0 doesn't mean octal, so 010 is ten,
  // while 0x does mean hex. 8388608T is 2^23 times 2^40, exactly 2^63, and is still accepted; one
  // T more is refused, and so is a number too large for 64 bits.
  const struct {
    const char* text;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"4096", true, 4096},
      {"64K", true, 65536},
      {"1M", true, 1 << 20},
      {"2G", true, 2ull << 30},
      {"1MiB", true, 1 << 20},
      {"3MB", true, 3 << 20},
      {"0x1000", true, 4096},
      {"010", true, 10},
      {"8T", true, 8ull << 40},
      {"8388608T", true, 1ull << 63},
      {"", false, 0},
      {"K", false, 0},
      {"-1", false, 0},
      {"1Q", false, 0},
      {"1 M", false, 0},
      {"8388609T", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t value = 0;
    EXPECT_EQ(ParseSize(c.text, &value), c.ok) << c.text;
    // For refused text only the return value counts; what is left in value is not fixed.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ParseSizeList, ExpandsCountsAndRefusesEmptyItems) {
  std::vector<std::uint64_t> sizes;
  ASSERT_TRUE(ParseSizeList("64K*2,1M", &sizes));
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{65536, 65536, 1 << 20}));
  // A zero is refused both as a size and as a count, and so is a comma with nothing after it.
  for (const char* bad : {"", "1M,,2M", "1M*0", "1M*x", "0", "1M,"}) EXPECT_FALSE(ParseSizeList(bad, &sizes)) << bad;
}

// A plan becomes pieces back to back in nested folders, and records with what is present.
TEST(MakeLayout, PlansPiecesFoldersAndRecordsThatTheParserAccepts) {
  LayoutPlan plan;
  // Five full pieces of 1 MiB and one of a single byte, so the short last piece is covered too.
  plan.length = 5 * (1 << 20) + 1;
  plan.pieceSizes = {1 << 20};
  plan.perFolder = 2;
  plan.levels = 2;
  plan.h = "/srv/h";
  plan.p = "/srv/p";
  // Records of 2 MiB over this length make three: two full ones and one of 1 MiB and a byte. The 3
  // MiB present fill the first, half of the second and none of the third.
  plan.segment = 2 << 20;
  plan.present = 3 << 20;
  orvane::DescriptionLayout layout;
  std::string problem;
  ASSERT_TRUE(MakeLayout(plan, &layout, &problem)) << problem;
  ASSERT_EQ(layout.pieces.size(), 6u);
  // Two pieces go in a folder and two folders in the folder above, so the fifth piece moves on to
  // d01.
  const char* folders[] = {"d00\\d00", "d00\\d00", "d00\\d01", "d00\\d01", "d01\\d00", "d01\\d00"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(layout.pieces[i].folder, folders[i]) << i;
    EXPECT_EQ(layout.pieces[i].start, i << 20) << i;
  }
  EXPECT_EQ(layout.pieces[5].size, 1u);
  ASSERT_EQ(layout.records.size(), 3u);
  EXPECT_EQ(layout.records[0].presentLength, 2u << 20);
  EXPECT_EQ(layout.records[1].presentLength, 1u << 20);
  EXPECT_EQ(layout.records[2].presentLength, 0u);
  EXPECT_EQ(layout.records[2].size, (1u << 20) + 1);

  const std::string xml = orvane::DescriptionXml(layout);
  // Reading the text back with the module's own parser shows that the plan and the parser agree on
  // the format.
  auto entry = orvane::BuildContentEntry(xml.c_str(), nullptr);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->describedLength, plan.length);
  EXPECT_EQ(entry->pieces.size(), 6u);
}

TEST(MakeLayout, RefusesPlansThatCannotBeLaidOut) {
  LayoutPlan base;
  base.length = 1 << 20;
  base.pieceSizes = {4096};
  base.h = "/h";
  // A refusal counts only if it also leaves a reason in problem.
  auto refused = [](LayoutPlan plan) {
    orvane::DescriptionLayout layout;
    std::string problem;
    return !MakeLayout(plan, &layout, &problem) && !problem.empty();
  };
  LayoutPlan empty = base, noSize = base, noH = base, segment = base, tooMany = base;
  empty.length = 0;
  noSize.pieceSizes.clear();
  noH.h.clear();
  segment.segment = 0;
  // 2^40 bytes in records of one byte would need 2^40 records.
  tooMany.length = 1ull << 40;
  tooMany.segment = 1;
  for (const LayoutPlan& plan : {empty, noSize, noH, segment, tooMany}) EXPECT_TRUE(refused(plan));
  // The unchanged plan has to pass; otherwise the refusals above could all come from a fault in
  // base. It also shows that p may be left out.
  EXPECT_FALSE(refused(base));
}

}  // namespace
}  // namespace orvane_tool
