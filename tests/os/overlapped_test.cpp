// Overlapped I/O: the record's outcome and event, end of file, and completions that
// arrive through a completion port.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "os/os.h"
#include "os_test_helpers.h"
#include "support/alloc_fault.h"

namespace orvane::test {
namespace {

using namespace fileopen;

// Issues overlapped reads and writes on a fresh temporary file and checks where the outcome shows
// up: in the record, in its event, or as a packet on a completion port. The fixture opens the file
// and a manual-reset event for each test, and a test that needs a port ties the file to it before
// issuing. Finish brings an immediate result and a pending one to the same answer, so the tests
// need not care which they got. A record and its buffer must stay alive until their operation is
// over.
constexpr std::uintptr_t KEY = 0x110011;
constexpr std::uint32_t LONG_WAIT_MS = 10000;

class Overlapped : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, Open(folder_.Child(u"data.bin"), READ_WRITE, CREATE_NEW, FLAG_OVERLAPPED, &file_));
    ASSERT_EQ(0u, Os().CreateEventObject(true, false, event_.out()));
  }

  // The outcome of an operation that was accepted (0) or issued (IO_PENDING).
  std::uint32_t Finish(std::uint32_t issued, OsOverlapped* ov, std::uint32_t* done) {
    *done = 0;
    // Any other code means the operation never started, so there is no result to wait for.
    if (issued != 0 && issued != err::IO_PENDING) return issued;
    return Os().GetOverlappedResult(file_.get(), ov, done, true);
  }

  std::uint32_t WriteAt(std::uint64_t offset, const std::string& bytes, OsOverlapped* ov, std::uint32_t* done) {
    // An overlapped operation takes its position from the record, so the offset must be set before
    // the call.
    ov->SetOffset(offset);
    return Finish(Os().WriteOverlapped(file_.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), ov), ov,
                  done);
  }

  std::uint32_t ReadAt(std::uint64_t offset, char* buffer, std::uint32_t count, OsOverlapped* ov, std::uint32_t* done) {
    ov->SetOffset(offset);
    return Finish(Os().ReadOverlapped(file_.get(), buffer, count, ov), ov, done);
  }

  TempFolder folder_;
  ScopedHandle file_;
  ScopedHandle event_;
};

TEST_F(Overlapped, CompletionFillsTheRecordAndSignalsItsEvent) {
  OsOverlapped ov;
  ov.event = event_.get();
  std::uint32_t done = 0;
  ASSERT_EQ(0u, WriteAt(5, "overlapped", &ov, &done));
  EXPECT_EQ(10u, done);
  EXPECT_EQ(0u, ov.internal);
  EXPECT_EQ(10u, ov.internalHigh);
  EXPECT_EQ(0u, Os().WaitForObject(event_.get(), 0));
  // Ten bytes written at offset 5 end at 15, so the gap in front of them counts towards the size.
  EXPECT_EQ(15u, SizeOf(file_.get()));

  // The event is manual-reset and would keep the write's signal; cleared here, it can show the
  // read's own.
  ASSERT_EQ(0u, Os().ResetEventObject(event_.get()));
  OsOverlapped readOv;
  readOv.event = event_.get();
  char buffer[32] = {};
  // Offset 7 is two bytes into the text, which leaves 15 - 7 = 8 bytes for a buffer of 32.
  ASSERT_EQ(0u, ReadAt(7, buffer, sizeof buffer, &readOv, &done));
  EXPECT_EQ("erlapped", std::string(buffer, done));  // a read across the end is cut there
  EXPECT_EQ(0u, Os().WaitForObject(event_.get(), 0));
}

TEST_F(Overlapped, ReadAtOrPastTheEndFailsWithHandleEof) {
  OsOverlapped ov;
  std::uint32_t done = 0;
  ASSERT_EQ(0u, WriteAt(0, "abc", &ov, &done));
  char buffer[8];
  // Offset 3 is exactly the file's size and 4096 lies well beyond it; neither has a byte to read.
  for (std::uint64_t offset : {3u, 4096u}) {
    OsOverlapped readOv;
    readOv.event = event_.get();
    done = 99;
    EXPECT_EQ(err::HANDLE_EOF, ReadAt(offset, buffer, sizeof buffer, &readOv, &done)) << offset;
    EXPECT_EQ(0u, done);
  }
}

TEST_F(Overlapped, WriteOnATiedFileCompletesThroughThePort) {
  ScopedHandle port;
  ASSERT_EQ(0u, Os().CreateCompletionPort(port.out()));
  ASSERT_EQ(0u, Os().AssociateWithPort(file_.get(), port.get(), KEY));
  std::string bytes(8192, 'q');
  OsOverlapped ov;  // no event, offset 0, as a small-file job issues it
  std::uint32_t issued = Os().WriteOverlapped(file_.get(), bytes.data(), 8192, &ov);
  ASSERT_TRUE(issued == 0 || issued == err::IO_PENDING) << issued;

  std::uint32_t bytesMoved = 0;
  std::uintptr_t key = 0;
  OsOverlapped* completed = nullptr;
  ASSERT_EQ(0u, Os().DequeueCompletion(port.get(), LONG_WAIT_MS, &bytesMoved, &key, &completed));
  EXPECT_EQ(&ov, completed);
  EXPECT_EQ(KEY, key);
  EXPECT_EQ(8192u, bytesMoved);
  std::uint32_t done = 0;
  EXPECT_EQ(0u, Os().GetOverlappedResult(file_.get(), &ov, &done, false));  // over once dequeued
  EXPECT_EQ(8192u, done);
  // Asks for more than was written: ReadBytes cuts its result to what was read, so equality also
  // shows that nothing follows the 8192 bytes.
  EXPECT_EQ(bytes, ReadBytes(file_.get(), 0, 9000));
}

TEST_F(Overlapped, ManyTiedWritesEachPostOnePacket) {
  ScopedHandle port;
  ASSERT_EQ(0u, Os().CreateCompletionPort(port.out()));
  ASSERT_EQ(0u, Os().AssociateWithPort(file_.get(), port.get(), KEY));
  constexpr int COUNT = 16;
  // Sized once, before any write is issued: the pending writes hold pointers to these records, and
  // growing the vector would move them.
  std::vector<OsOverlapped> records(COUNT);
  std::vector<std::string> blocks;
  for (int i = 0; i < COUNT; ++i) blocks.push_back(std::string(512, static_cast<char>('a' + i)));
  for (int i = 0; i < COUNT; ++i) {
    records[i].SetOffset(512u * i);
    std::uint32_t issued = Os().WriteOverlapped(file_.get(), blocks[i].data(), 512, &records[i]);
    ASSERT_TRUE(issued == 0 || issued == err::IO_PENDING) << issued;
  }
  // The order of completions is not relied on. The records go into a set, so 16 distinct entries
  // from 16 packets mean that none came twice and none is missing.
  std::set<OsOverlapped*> seen;
  for (int i = 0; i < COUNT; ++i) {
    std::uint32_t bytesMoved = 0;
    std::uintptr_t key = 0;
    OsOverlapped* completed = nullptr;
    ASSERT_EQ(0u, Os().DequeueCompletion(port.get(), LONG_WAIT_MS, &bytesMoved, &key, &completed));
    EXPECT_EQ(512u, bytesMoved);
    seen.insert(completed);
  }
  EXPECT_EQ(static_cast<std::size_t>(COUNT), seen.size());
  for (int i = 0; i < COUNT; ++i) EXPECT_EQ(1u, seen.count(&records[i]));
  std::string expected;
  for (const std::string& block : blocks) expected += block;
  EXPECT_EQ(expected, ReadBytes(file_.get(), 0, 512 * COUNT + 10));
}

TEST_F(Overlapped, ReadOnATiedFileAlsoPostsAPacket) {
  std::uint32_t done = 0;
  {
    // Written before the file is tied to a port, so the only packet to expect later is the read's.
    OsOverlapped ov;
    ASSERT_EQ(0u, WriteAt(0, "tied", &ov, &done));
  }
  ScopedHandle port;
  ASSERT_EQ(0u, Os().CreateCompletionPort(port.out()));
  ASSERT_EQ(0u, Os().AssociateWithPort(file_.get(), port.get(), 42));
  OsOverlapped ov;
  ov.event = event_.get();
  char buffer[4];
  // Collects the result through the record first; the packet must still arrive at the port
  // afterwards.
  ASSERT_EQ(0u, ReadAt(0, buffer, 4, &ov, &done));
  std::uint32_t bytesMoved = 0;
  std::uintptr_t key = 0;
  OsOverlapped* completed = nullptr;
  ASSERT_EQ(0u, Os().DequeueCompletion(port.get(), LONG_WAIT_MS, &bytesMoved, &key, &completed));
  EXPECT_EQ(&ov, completed);
  EXPECT_EQ(42u, key);
  EXPECT_EQ(4u, bytesMoved);
}

TEST_F(Overlapped, WriteWithoutAccessFailsAtOnceAndPostsNothing) {
  ScopedHandle reader;
  // A second handle to the fixture's file, opened for reading only, so the write below is refused
  // for lack of access.
  ASSERT_EQ(0u, Open(folder_.Child(u"data.bin"), GENERIC_READ_ACCESS, OPEN_EXISTING, FLAG_OVERLAPPED, &reader));
  ScopedHandle port;
  ASSERT_EQ(0u, Os().CreateCompletionPort(port.out()));
  ASSERT_EQ(0u, Os().AssociateWithPort(reader.get(), port.get(), KEY));
  OsOverlapped ov;
  EXPECT_EQ(err::ACCESS_DENIED, Os().WriteOverlapped(reader.get(), "x", 1, &ov));
  std::uint32_t bytesMoved = 0;
  std::uintptr_t key = 0;
  // Starts out non-null, so the null check at the end proves that a timeout clears it.
  OsOverlapped* completed = &ov;
  EXPECT_EQ(err::WAIT_TIMEOUT, Os().DequeueCompletion(port.get(), 10, &bytesMoved, &key, &completed));
  EXPECT_EQ(nullptr, completed);
}

// A write accepted on a tied file must reach the port whatever memory is left, or its
// owner waits for its completion for ever; without memory it may only fail at once.
// Packets already queued move where the port's queue needs more room.
TEST_F(Overlapped, ATiedWriteWithoutMemoryFailsAtOnceOrPostsItsPacket) {
  ScopedHandle port;
  ASSERT_EQ(0u, Os().CreateCompletionPort(port.out()));
  ASSERT_EQ(0u, Os().AssociateWithPort(file_.get(), port.get(), KEY));
  const std::string bytes(512, 'm');
  // Runs through every depth from 0 to 39, so that a queue that has to grow somewhere in that
  // range meets the write at that point.
  for (int queued = 0; queued < 40; ++queued) {
    SCOPED_TRACE("packets queued before: " + std::to_string(queued));
    // Key 1 and a null record tell these fillers apart from the write's packet.
    for (int i = 0; i < queued; ++i) ASSERT_EQ(0u, Os().PostCompletion(port.get(), 0, 1, nullptr));
    OsOverlapped ov;
    std::uint32_t issued;
    std::uint32_t done = 0;
    {
      AllocFault fault(1, AllocScope::AllThreads, true);  // no memory at all from here
      issued = Os().WriteOverlapped(file_.get(), bytes.data(), 512, &ov);
      // Waits inside the fault's scope, so an accepted write also has to complete without memory,
      // on whichever thread that happens.
      if (issued == 0 || issued == err::IO_PENDING) Os().GetOverlappedResult(file_.get(), &ov, &done, true);
    }
    // The fillers were queued before the write, so they must come out ahead of its packet.
    for (int i = 0; i < queued; ++i) {
      std::uint32_t moved = 0;
      std::uintptr_t key = 0;
      OsOverlapped* completed = nullptr;
      ASSERT_EQ(0u, Os().DequeueCompletion(port.get(), LONG_WAIT_MS, &moved, &key, &completed));
      ASSERT_EQ(1u, key);
    }
    std::uint32_t moved = 0;
    std::uintptr_t key = 0;
    OsOverlapped* completed = nullptr;
    // An accepted write gets a long wait for its packet, while a refused one needs only a short
    // wait to show that nothing was posted.
    const std::uint32_t dequeued = Os().DequeueCompletion(
        port.get(), issued == 0 || issued == err::IO_PENDING ? LONG_WAIT_MS : 10, &moved, &key, &completed);
    if (issued == 0 || issued == err::IO_PENDING) {
      EXPECT_EQ(0u, dequeued);
      EXPECT_EQ(&ov, completed);
    } else {
      EXPECT_EQ(err::NOT_ENOUGH_MEMORY, issued);
      EXPECT_EQ(err::WAIT_TIMEOUT, dequeued);
    }
    // Stops at the first failing depth, since a packet left in the queue would upset the rounds
    // after it.
    if (HasFailure()) break;
  }
}

TEST_F(Overlapped, SparseMarkingSucceeds) {
  OsOverlapped ov;
  ov.event = event_.get();
  std::uint32_t done = 0;
  EXPECT_EQ(0u, Finish(Os().MarkSparse(file_.get(), &ov), &ov, &done));
  ScopedHandle plain;
  ASSERT_EQ(0u, Open(folder_.Child(u"plain.bin"), READ_WRITE, CREATE_NEW, 0, &plain));
  // A file opened without FLAG_OVERLAPPED can be marked with no record at all.
  EXPECT_EQ(0u, Os().MarkSparse(plain.get(), nullptr));
}

}  // namespace
}  // namespace orvane::test
