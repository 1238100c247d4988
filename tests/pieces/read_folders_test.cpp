#include <gtest/gtest.h>

#include "pieces/read_folders.h"

namespace orvane {
namespace {

constexpr std::uint32_t H = PREFER_H, P = PREFER_P, NONE = 0;

// Every combination of what decides the order with nothing tried yet: the stretch's
// state, the content's, the h-folder shortcut and what a kept piece found lacking.
TEST(ReadFolderOrder, PresentBytesAskHFirstPendingOnesPUnlessCompleteAndTheShortcutTurnsPresentToP) {
  struct Case {
    bool pending, complete, hLacksFolder;
    std::uint32_t lacking;
    std::uint32_t fresh, first, second;
    bool shortcut;
  };
  const Case cases[] = {
      // present bytes: h first whatever the content's state
      {false, false, false, 0, H, H, P, false},
      {false, true, false, 0, H, H, P, false},
      {false, false, false, P, H, H, P, false},
      {false, false, false, H | P, H, H, P, false},
      // the h folder lacks the piece's folder: p is asked first, h last
      {false, false, true, 0, H, P, H, true},
      {false, true, true, 0, H, P, H, true},
      {false, false, true, P, H, P, H, true},
      // ... unless the kept piece found h lacking it already: it is then skipped anyway
      {false, false, true, H, H, H, P, false},
      {false, true, true, H | P, H, H, P, false},
      {false, false, false, H, H, H, P, false},
      // pending bytes: p first while the content is being written, h once it is complete
      {true, false, false, 0, P, P, H, false},
      {true, true, false, 0, H, H, P, false},
      {true, false, false, H, P, P, H, false},
      {true, true, false, P, H, H, P, false},
      // the shortcut is for present bytes only
      {true, false, true, 0, P, P, H, false},
      {true, true, true, 0, H, H, P, false},
      {true, false, true, H, P, P, H, false},
      {true, true, true, H | P, H, H, P, false},
  };
  for (const Case& c : cases) {
    for (const bool singleFile : {false, true}) {
      FolderFacts facts;
      facts.pending = c.pending;
      facts.complete = c.complete;
      facts.singleFile = singleFile;
      facts.lacking = c.lacking;
      facts.hLacksFolder = c.hLacksFolder;
      const FolderOrder order = ReadFolderOrder(facts);
      SCOPED_TRACE(testing::Message() << "pending " << c.pending << " complete " << c.complete << " hLacks "
                                      << c.hLacksFolder << " lacking " << c.lacking << " singleFile " << singleFile);
      EXPECT_EQ(order.fresh, c.fresh);
      EXPECT_EQ(order.first, c.first);
      EXPECT_EQ(order.second, c.second);
      EXPECT_EQ(order.hShortcut, c.shortcut);
      // Folders known to lack the piece stay in the order (a file kept from one is still
      // used) but are not opened; in one-file mode there are no p piece files to open.
      EXPECT_EQ(order.noOpen, c.lacking | (singleFile ? P : NONE));
      // The side read when both are open follows the stretch, not the content.
      EXPECT_EQ(order.sideWhenBoth, c.pending ? P : H);
      // Pending bytes of a one-file handle come from the one-file form alone.
      EXPECT_EQ(order.oneFileFormOnly, c.pending && singleFile);
    }
  }
}

// A folder already tried for the handle's current piece ends the trying there, even
// when the other folder was not tried.
TEST(ReadFolderOrder, AFolderTriedForTheCurrentPieceEndsTheTrying) {
  struct Case {
    bool pending;
    std::uint32_t tried;
    std::uint32_t first, second;
  };
  const Case cases[] = {
      {false, 0, H, P}, {false, H, NONE, NONE}, {false, P, H, NONE}, {false, H | P, NONE, NONE},
      {true, 0, P, H},  {true, P, NONE, NONE},  {true, H, P, NONE},  {true, H | P, NONE, NONE},
  };
  for (const Case& c : cases) {
    FolderFacts facts;
    facts.pending = c.pending;
    facts.tried = c.tried;
    const FolderOrder order = ReadFolderOrder(facts);
    SCOPED_TRACE(testing::Message() << "pending " << c.pending << " tried " << c.tried);
    EXPECT_EQ(order.first, c.first);
    EXPECT_EQ(order.second, c.second);
  }
}

TEST(ReadFolderOrder, OnlyAPendingStretchFoundInTheUnexpectedFolderMovesTheContentsCompleteness) {
  struct Case {
    bool pending, complete;
    std::uint32_t foundIn;
    CompletenessNote note;
  };
  const Case cases[] = {
      {false, false, H, CompletenessNote::UNCHANGED},   {false, false, P, CompletenessNote::UNCHANGED},
      {false, true, H, CompletenessNote::UNCHANGED},    {false, true, P, CompletenessNote::UNCHANGED},
      {true, false, H, CompletenessNote::NOW_COMPLETE}, {true, false, P, CompletenessNote::UNCHANGED},
      {true, true, H, CompletenessNote::UNCHANGED},     {true, true, P, CompletenessNote::NOW_INCOMPLETE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pending " << c.pending << " complete " << c.complete << " in " << c.foundIn);
    EXPECT_EQ(CompletenessAfterFind(c.pending, c.complete, c.foundIn), c.note);
  }
}

TEST(ReadFolderOrder, TheReadGoesThroughTheStretchsSideWhenOpenElseTheOther) {
  const OsHandle h = OsHandle{0x100};
  const OsHandle p = OsHandle{0x200};
  struct Case {
    bool pending;
    OsHandle hSide, pSide, chosen;
  };
  const Case cases[] = {
      {false, h, p, h},
      {false, OS_INVALID_HANDLE, p, p},
      {false, h, OS_INVALID_HANDLE, h},
      {false, OS_INVALID_HANDLE, OS_INVALID_HANDLE, OS_INVALID_HANDLE},
      {true, h, p, p},
      {true, OS_INVALID_HANDLE, p, p},
      {true, h, OS_INVALID_HANDLE, h},
      {true, OS_INVALID_HANDLE, OS_INVALID_HANDLE, OS_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    for (const bool complete : {false, true}) {
      FolderFacts facts;
      facts.pending = c.pending;
      facts.complete = complete;
      SCOPED_TRACE(testing::Message() << "pending " << c.pending << " complete " << complete);
      EXPECT_EQ(ChosenSide(ReadFolderOrder(facts), c.hSide, c.pSide), c.chosen);
    }
  }
}

}  // namespace
}  // namespace orvane
