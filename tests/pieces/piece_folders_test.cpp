#include <gtest/gtest.h>

#include "piece_fixture.h"
#include "pieces/piece_folders.h"
#include "pieces/piece_paths.h"

namespace orvane {
namespace {

using test::OsCall;
using test::Rule;

class PieceFoldersTest : public test::PieceFixture {};

TEST_F(PieceFoldersTest, MissingLevelsAreCreatedFromTheTopDown) {
  const int before = os.faults.Calls(OsCall::CreateFolder);
  EXPECT_EQ(MakePieceFolders(p, u"a\\b\\c"), 0u);
  EXPECT_TRUE(temp.Exists(u"p\\a\\b\\c"));
  // The whole path at once (refused), then a, a\b and the whole path again.
  EXPECT_EQ(os.faults.Calls(OsCall::CreateFolder) - before, 4);
  EXPECT_EQ(MakePieceFolders(p, u"a\\b\\c"), 0u);  // already there
  EXPECT_EQ(os.faults.Calls(OsCall::CreateFolder) - before, 5);
}

TEST_F(PieceFoldersTest, DotFoldersAreTheRootItself) {
  const int before = os.faults.Calls(OsCall::CreateFolder);
  EXPECT_EQ(MakePieceFolders(p, u"."), 0u);
  EXPECT_EQ(os.faults.Calls(OsCall::CreateFolder), before);
  EXPECT_EQ(MakePieceFolders(p, u".\\x\\y"), 0u);
  EXPECT_TRUE(temp.Exists(u"p\\x\\y"));
}

TEST_F(PieceFoldersTest, AFolderThatCannotBeMadeGivesItsError) {
  os.faults.Fail(Rule(OsCall::CreateFolder, err::ACCESS_DENIED, -1));
  EXPECT_EQ(MakePieceFolders(p, u"q\\r"), err::ACCESS_DENIED);
}

// q\r\s: the whole path at once (missing levels: 3), then q, q\r and the whole path.
// A level refused for its own reason is why the levels below it are missing, so that
// reason is the answer, not "path not found".
TEST_F(PieceFoldersTest, ALevelRefusedOnTheWayGivesItsReasonNotPathNotFound) {
  struct Case {
    const char* what;
    int skip;  // creations that pass first
    std::uint32_t code;
    std::uint32_t result;
  } cases[] = {
      {"q denied", 1, err::ACCESS_DENIED, err::ACCESS_DENIED},
      {"q on a full disk", 1, err::DISK_FULL, err::DISK_FULL},
      {"q\\r denied", 2, err::ACCESS_DENIED, err::ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    temp.Remove(u"p\\q");
    os.faults.ClearFaults();
    os.faults.Fail({OsCall::CreateFolder, c.code, c.skip, 1, {}});
    EXPECT_EQ(MakePieceFolders(p, u"q\\r\\s"), c.result);
    EXPECT_FALSE(temp.Exists(u"p\\q\\r\\s"));
  }
}

TEST(RelativeFolderOf, IsThePathUpToItsLastBackslash) {
  EXPECT_EQ(RelativeFolderOf(u"a\\b\\name.bin"), u"a\\b");
  EXPECT_EQ(RelativeFolderOf(u"name.bin"), u"");
  EXPECT_EQ(RelativeFolderOf(u"\\name.bin"), u"");
}

}  // namespace
}  // namespace orvane
