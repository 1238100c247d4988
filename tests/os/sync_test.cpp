// Events, waits, the completion port, threads and the named event of the log server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "os/os.h"
#include "os_test_helpers.h"

namespace orvane::test {
namespace {

// Checks what waits see on events, completion ports and named events, also when another thread
// does the signalling. A wait returns 0 once its object is signalled and WAIT_TIMEOUT when the
// time runs out. Waits of 0 or 10 ms therefore show that nothing is there, and infinite ones are
// used where a signal or packet is sure to come. A helper thread works on a record passed to it by
// pointer through StartThread.
constexpr std::uint32_t INFINITE_MS = 0xFFFFFFFFu;
constexpr std::uint32_t SHORT_MS = 10;

// secondWait is what a second wait returns after a single set: 0 for a manual-reset event,
// WAIT_TIMEOUT for an automatic one, whose signal the first wait has used up.
struct ResetCase {
  bool manualReset;
  std::uint32_t secondWait;
};

class EventReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(EventReset, ManualStaysSignalledAutomaticLetsOneWaitThrough) {
  ScopedHandle event;
  ASSERT_EQ(0u, Os().CreateEventObject(GetParam().manualReset, false, event.out()));
  EXPECT_EQ(err::WAIT_TIMEOUT, Os().WaitForObject(event.get(), 0));
  ASSERT_EQ(0u, Os().SetEventObject(event.get()));
  EXPECT_EQ(0u, Os().WaitForObject(event.get(), 0));
  EXPECT_EQ(GetParam().secondWait, Os().WaitForObject(event.get(), SHORT_MS));
  // Set and then reset with no wait in between, so for both kinds the signal must be gone before
  // anyone sees it.
  ASSERT_EQ(0u, Os().SetEventObject(event.get()));
  ASSERT_EQ(0u, Os().ResetEventObject(event.get()));
  EXPECT_EQ(err::WAIT_TIMEOUT, Os().WaitForObject(event.get(), SHORT_MS));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventReset, ::testing::Values(ResetCase{true, 0}, ResetCase{false, err::WAIT_TIMEOUT}),
                         [](const ::testing::TestParamInfo<ResetCase>& item) {
                           return std::string(item.param.manualReset ? "Manual" : "Automatic");
                         });

TEST(Event, StartsSignalledWhenAsked) {
  ScopedHandle event;
  ASSERT_EQ(0u, Os().CreateEventObject(false, true, event.out()));
  EXPECT_EQ(0u, Os().WaitForObject(event.get(), 0));
  // The event is automatic, so the wait before this one has taken the initial signal.
  EXPECT_EQ(err::WAIT_TIMEOUT, Os().WaitForObject(event.get(), 0));
}

// go releases the thread and done reports back. value is atomic because the test reads it while
// the thread may be running.
struct Handoff {
  OsHandle go = OS_INVALID_HANDLE;
  OsHandle done = OS_INVALID_HANDLE;
  std::atomic<int> value{0};
};

void SecondThread(void* argument) {
  Handoff* handoff = static_cast<Handoff*>(argument);
  Os().WaitForObject(handoff->go, INFINITE_MS);
  // Stored before done is signalled, so a test woken by done finds 7.
  handoff->value = 7;
  Os().SetEventObject(handoff->done);
}

TEST(Thread, RunsAndWakesAnInfiniteWait) {
  ScopedHandle go, done;
  Handoff handoff;
  ASSERT_EQ(0u, Os().CreateEventObject(false, false, go.out()));
  ASSERT_EQ(0u, Os().CreateEventObject(true, false, done.out()));
  handoff.go = go.get();
  handoff.done = done.get();
  ASSERT_EQ(0u, Os().StartThread(SecondThread, &handoff));
  // Gives the thread time to start; a value still 0 after that shows that go is holding it back.
  Os().Sleep(SHORT_MS);
  EXPECT_EQ(0, handoff.value.load());
  ASSERT_EQ(0u, Os().SetEventObject(go.get()));
  ASSERT_EQ(0u, Os().WaitForObject(done.get(), INFINITE_MS));
  EXPECT_EQ(7, handoff.value.load());
}

TEST(CompletionPort, TimesOutWithoutAPacket) {
  ScopedHandle port;
  ASSERT_EQ(0u, Os().CreateCompletionPort(port.out()));
  std::uint32_t bytes = 1;
  std::uintptr_t key = 1;
  OsOverlapped record;
  // Points at a real record, so the null check below proves that a timeout clears it.
  OsOverlapped* ov = &record;
  EXPECT_EQ(err::WAIT_TIMEOUT, Os().DequeueCompletion(port.get(), SHORT_MS, &bytes, &key, &ov));
  EXPECT_EQ(nullptr, ov);
  EXPECT_EQ(err::WAIT_TIMEOUT, Os().DequeueCompletion(port.get(), 0, &bytes, &key, &ov));
}

TEST(CompletionPort, PostedPacketsComeBackInOrder) {
  ScopedHandle port;
  ASSERT_EQ(0u, Os().CreateCompletionPort(port.out()));
  OsOverlapped first, second;
  ASSERT_EQ(0u, Os().PostCompletion(port.get(), 11, 0x110011, &first));
  ASSERT_EQ(0u, Os().PostCompletion(port.get(), 22, 5, &second));
  // A packet may carry a null record, so a null pointer alone does not mean a timeout; the return
  // value decides.
  ASSERT_EQ(0u, Os().PostCompletion(port.get(), 0, 6, nullptr));
  struct Expected {
    std::uint32_t bytes;
    std::uintptr_t key;
    OsOverlapped* ov;
  };
  for (const Expected& e : {Expected{11, 0x110011, &first}, Expected{22, 5, &second}, Expected{0, 6, nullptr}}) {
    std::uint32_t bytes = 0;
    std::uintptr_t key = 0;
    OsOverlapped* ov = nullptr;
    EXPECT_EQ(0u, Os().DequeueCompletion(port.get(), INFINITE_MS, &bytes, &key, &ov));
    EXPECT_EQ(e.bytes, bytes);
    EXPECT_EQ(e.key, key);
    EXPECT_EQ(e.ov, ov);
  }
}

struct Poster {
  OsHandle port;
  OsOverlapped record;
};

void PostLater(void* argument) {
  Poster* poster = static_cast<Poster*>(argument);
  // The delay normally lets the test enter its wait first, so that the packet has to wake a
  // waiting thread.
  Os().Sleep(SHORT_MS);
  Os().PostCompletion(poster->port, 3, 9, &poster->record);
}

TEST(CompletionPort, AWaitingThreadGetsALatePacket) {
  ScopedHandle port;
  ASSERT_EQ(0u, Os().CreateCompletionPort(port.out()));
  Poster poster;
  poster.port = port.get();
  ASSERT_EQ(0u, Os().StartThread(PostLater, &poster));
  std::uint32_t bytes = 0;
  std::uintptr_t key = 0;
  OsOverlapped* ov = nullptr;
  EXPECT_EQ(0u, Os().DequeueCompletion(port.get(), INFINITE_MS, &bytes, &key, &ov));
  EXPECT_EQ(&poster.record, ov);
  EXPECT_EQ(9u, key);
}

// The named event exists while a server holds it; without one, a client either finds
// no event or one that is not signalled (the POSIX lock file outlives its server).
class NamedEvent : public ::testing::Test {
 protected:
  void TearDown() override {
#ifndef _WIN32
    // The error is ignored because a test that never creates the event may leave no lock file to
    // remove.
    std::error_code ignored;
    std::filesystem::remove("/tmp/" + base_ + ".lock", ignored);
#endif
  }

  bool ServerSeen() {
    // A fresh handle for each look, closed on return, so that one check leaves nothing open for
    // the next.
    ScopedHandle client;
    std::uint32_t opened = Os().OpenNamedEvent(name_, client.out());
    if (opened == err::FILE_NOT_FOUND) return false;
    EXPECT_EQ(0u, opened);
    std::uint32_t waited = Os().WaitForObject(client.get(), 0);
    EXPECT_TRUE(waited == 0 || waited == err::WAIT_TIMEOUT) << waited;
    // An event that opens but is not signalled also counts as no server.
    return waited == 0;
  }

  const std::string base_ = "orvane-os-test-" + UniqueSuffix();
  // Must stay declared after base_: members are initialised in the order of their declaration, and
  // this one reads base_.
  const std::u16string name_ = u"Global\\" + Widen(base_);
};

TEST_F(NamedEvent, SignalledOnlyWhileTheServerHoldsIt) {
  EXPECT_FALSE(ServerSeen());
  {
    // Closing this handle at the end of the block is all it takes for the server to go away.
    ScopedHandle server;
    ASSERT_EQ(0u, Os().CreateNamedEvent(name_, server.out()));
    EXPECT_TRUE(ServerSeen());
    EXPECT_TRUE(ServerSeen());  // looking does not take it away
  }
  EXPECT_FALSE(ServerSeen());
}

TEST_F(NamedEvent, NoServerEverMeansNoEvent) {
  ScopedHandle client;
  EXPECT_EQ(err::FILE_NOT_FOUND, Os().OpenNamedEvent(name_, client.out()));
  // The failed open must leave no handle behind for ScopedHandle to close.
  EXPECT_EQ(OS_INVALID_HANDLE, client.get());
}

TEST_F(NamedEvent, AClientHandleOpenedWhileTheServerRunsSeesIt) {
  ScopedHandle server, client;
  ASSERT_EQ(0u, Os().CreateNamedEvent(name_, server.out()));
  ASSERT_EQ(0u, Os().OpenNamedEvent(name_, client.out()));
  EXPECT_EQ(0u, Os().WaitForObject(client.get(), 0));
  // The second wait succeeds as well, so a client's wait does not use up the server's signal.
  EXPECT_EQ(0u, Os().WaitForObject(client.get(), SHORT_MS));
}

TEST(WaitForObject, RefusesAClosedHandle) {
  // A raw handle, because ScopedHandle forgets its value on closing and the calls below need the
  // closed one.
  OsHandle event = OS_INVALID_HANDLE;
  ASSERT_EQ(0u, Os().CreateEventObject(true, true, &event));
  ASSERT_EQ(0u, Os().CloseHandle(event));
  EXPECT_NE(0u, Os().WaitForObject(event, 0));
  EXPECT_NE(0u, Os().SetEventObject(event));
}

}  // namespace
}  // namespace orvane::test
