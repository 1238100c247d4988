#include <gtest/gtest.h>

#include <utility>

#include "piece_fixture.h"
#include "pieces/kept_read_files.h"
#include "pieces/read_file_lease.h"

namespace orvane {
namespace {

using test::OsCall;

class ReadFileLeaseTest : public test::PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    PutH(u"a.bin", "hhhh");
    PutP(u"a.bin", "pppp");
    pieces.readFiles.limit = 8;
  }
  OsHandle OpenH() { return Open(HPath(u"a.bin")); }
  OsHandle OpenP() { return Open(PPath(u"a.bin")); }
  OsHandle Open(const std::u16string& path) {
    OsHandle file = OS_INVALID_HANDLE;
    EXPECT_EQ(
        Os().OpenFile(path, fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &file), 0u);
    return file;
  }
  int Closes() const { return os.faults.Calls(OsCall::CloseHandle); }
};

// A file opened for the read alone is closed exactly once, by whichever lease holds it
// last; a lease moved from closes nothing.
TEST_F(ReadFileLeaseTest, TheReadsOwnFileIsClosedOnceWhereverTheLeaseMoved) {
  const int before = Closes();
  {
    ReadFileLease first = ReadFileLease::Own(OpenH());
    ReadFileLease second = std::move(first);
    EXPECT_FALSE(first.Valid());
    ReadFileLease third;
    third = std::move(second);
    EXPECT_EQ(Closes(), before);
    third.Failed(pieces.readFiles);  // not kept: nothing to let go of but the file itself
    EXPECT_TRUE(third.Valid());
  }
  EXPECT_EQ(Closes(), before + 1);
  // Assigning over a lease that holds a file ends it first.
  ReadFileLease lease = ReadFileLease::Own(OpenH());
  lease = ReadFileLease::Own(OpenP());
  EXPECT_EQ(Closes(), before + 2);
  lease.End();
  EXPECT_EQ(Closes(), before + 3);
}

// A kept file stays open with the kept read files when the read is done; a read that
// failed on it lets the whole piece go.
TEST_F(ReadFileLeaseTest, AKeptFileStaysKeptUnlessTheReadOnItFailed) {
  const OsHandle file = OpenH();
  NoteKeptFile(pieces.readFiles, 0, PREFER_H, file, OS_INVALID_HANDLE);
  const int before = Closes();
  ReadFileLease::Kept(file, 0).End();
  { ReadFileLease dropped = ReadFileLease::Kept(file, 0); }
  EXPECT_EQ(Closes(), before);
  ASSERT_NE(FindKeptPiece(pieces.readFiles, 0), nullptr);

  ReadFileLease lease = ReadFileLease::Kept(file, 0);
  lease.Failed(pieces.readFiles);
  EXPECT_FALSE(lease.Valid());
  EXPECT_EQ(FindKeptPiece(pieces.readFiles, 0), nullptr);
  EXPECT_EQ(Closes(), before + 1);
  lease.End();
  EXPECT_EQ(Closes(), before + 1);
}

// The handle's current piece file stays the handle's, unless the read takes it out of
// the handle to go on to the next piece: then the lease closes it, and the handle forgets
// the folders it tried for the piece once none of its files is left.
TEST_F(ReadFileLeaseTest, AHandlesFileStaysInTheHandleUnlessTheReadTakesIt) {
  pieces.hFile = OpenH();
  pieces.pFile = OpenP();
  pieces.pFileWritable = true;
  pieces.currentPieceStart = 100;
  pieces.triedLocations = PREFER_H | PREFER_P;
  const int before = Closes();
  ReadFileLease::InHandle(pieces.hFile).End();
  EXPECT_EQ(Closes(), before);
  EXPECT_TRUE(IsValidHandle(pieces.hFile));

  ReadFileLease hLease = ReadFileLease::InHandle(pieces.hFile);
  hLease.TakeFromHandle(pieces);
  EXPECT_FALSE(IsValidHandle(pieces.hFile));
  EXPECT_EQ(pieces.triedLocations, PREFER_H | PREFER_P);  // the p file is still there
  EXPECT_EQ(pieces.currentPieceStart, 100u);

  ReadFileLease pLease = ReadFileLease::InHandle(pieces.pFile);
  pLease.TakeFromHandle(pieces);
  EXPECT_FALSE(IsValidHandle(pieces.pFile));
  EXPECT_FALSE(pieces.pFileWritable);
  EXPECT_EQ(pieces.triedLocations, 0u);
  EXPECT_EQ(pieces.currentPieceStart, 0u);

  hLease.End();
  pLease.End();
  EXPECT_EQ(Closes(), before + 2);
}

}  // namespace
}  // namespace orvane
