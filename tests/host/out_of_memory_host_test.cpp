// The loaded module with its own allocations failing, as a host meets it: the C++
// runtime linked into the module allocates through the module's imports of the C
// runtime, lazily for much of what it makes once per process, so every run is the first
// open of a new host process. The n-th allocation fails, or every one from the n-th on:
// the host must survive, never wait for ever, get 0 or 8 from writes and flushes, and
// (when the memory came back) open, write and flush again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "module_loader.h"
#include "process.h"
#include "reliability/watchdog.h"
#include "support/alloc_fault.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"

namespace {

// "<n> <0 or 1: from the n-th on> <where: a ThreadKind>"
constexpr char RUN[] = "ORVANE_HOST_ALLOCATION_RUN";

// Which host thread meets the failing module; with SLOTS_HELD, one started after the
// load by a host that holds every thread slot of the first 64 while it loads the module.
enum ThreadKind { MAIN_THREAD = 0, STARTED_AFTER_LOAD = 1, STARTED_BEFORE_LOAD = 2, SLOTS_HELD = 3 };

// A host thread started at a chosen moment that runs one task handed to it later.
class HostThread {
 public:
  HostThread()
      : thread_([this] {
          while (!task_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          (*task_.load())();
        }) {}
  void Run(const std::function<void()>& task) {
    task_.store(&task);
    thread_.join();
  }

 private:
  std::atomic<const std::function<void()>*> task_{nullptr};
  std::thread thread_;
};
constexpr int INDICES = 60;  // past the first open, write and close

void SetRun(const std::string& value) {
#ifdef _WIN32
  _putenv_s(RUN, value.c_str());
#else
  setenv(RUN, value.c_str(), 1);
#endif
}

// Runs the host for every index in both forms; the number of hosts that went wrong.
int RunHosts(ThreadKind where, int* hosts) {
  int failures = 0;
  for (const bool failAfter : {false, true}) {
    for (int n = 1; n <= INDICES; ++n) {
      SetRun(std::to_string(n) + (failAfter ? " 1 " : " 0 ") + std::to_string(where));
      ++*hosts;
      const int code = host::RunProgram(host::ExecutablePath(), {"--gtest_filter=ModuleOutOfMemoryHost.DISABLED_OneRun",
                                                                 "--gtest_also_run_disabled_tests"});
      if (code != 0 && ++failures <= 8)
        ADD_FAILURE() << (failAfter ? "allocations from " : "allocation ") << n << " failing: the host ended with "
                      << code;
    }
  }
  SetRun("");
  return failures;
}

TEST(ModuleOutOfMemory, AFailedAllocationInTheFirstOpenOfAHost) {
#ifndef _WIN32
  GTEST_SKIP() << "natively the module shares the host's runtime, whose allocations the in-process sweep fails";
#endif
  int hosts = 0;
  const int failures = RunHosts(MAIN_THREAD, &hosts);
  std::printf("[ figures ] module's own allocations failing in a new host: %d hosts, %d wrong\n", hosts, failures);
  EXPECT_EQ(failures, 0);
}

// A host thread other than the loading one, whose first exception inside the module is
// an allocation that failed (caught within) with no memory left: the runtime linked into
// the module once made that thread's exception state then, and the thread library behind
// it wrote through an allocation it never checked.
TEST(ModuleOutOfMemory, AFailedAllocationOnAnotherHostThread) {
#ifndef _WIN32
  GTEST_SKIP() << "natively the module shares the host's runtime, whose allocations the in-process sweep fails";
#endif
  for (const ThreadKind where : {STARTED_BEFORE_LOAD, STARTED_AFTER_LOAD}) {
    int hosts = 0;
    const int failures = RunHosts(where, &hosts);
    std::printf("[ figures ] on a host thread started %s the load: %d hosts, %d wrong\n",
                where == STARTED_BEFORE_LOAD ? "before" : "after", hosts, failures);
    EXPECT_EQ(failures, 0);
  }
}

// The same with no two adjacent thread slots left to the module when it loads: each
// thread's exception state is then a block of the system's heap, which the failing
// allocations here do not reach.
TEST(ModuleOutOfMemory, AFailedAllocationOnAnotherHostThreadWithTheSlotsHeld) {
#ifndef _WIN32
  GTEST_SKIP() << "natively the module shares the host's runtime, whose allocations the in-process sweep fails";
#endif
  int hosts = 0;
  const int failures = RunHosts(SLOTS_HELD, &hosts);
  std::printf("[ figures ] the host holding the thread slots: %d hosts, %d wrong\n", hosts, failures);
  EXPECT_EQ(failures, 0);
}

#ifdef _WIN32
// Every slot the system hands out below the 64 each thread has in place; held until the
// host ends.
void HoldThreadSlots() {
  for (;;) {
    const DWORD slot = ::TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) return;
    if (slot >= TLS_MINIMUM_AVAILABLE) {
      ::TlsFree(slot);
      return;
    }
  }
}
#endif

bool Acceptable(std::uint32_t code) { return code == 0 || code == 8; }

// The host of the tests above.
TEST(ModuleOutOfMemoryHost, DISABLED_OneRun) {
  const char* value = std::getenv(RUN);
  ASSERT_TRUE(value && *value) << "run by the ModuleOutOfMemory tests only";
  unsigned long long n = 0;
  int failAfter = 0, where = 0;
  ASSERT_EQ(std::sscanf(value, "%llu %d %d", &n, &failAfter, &where), 3);

  orvane::test::Watchdog watchdog{std::chrono::seconds(60)};  // a host that waits for ever ends
  watchdog.Begin(value);
  std::unique_ptr<HostThread> older(where == STARTED_BEFORE_LOAD ? new HostThread() : nullptr);
#ifdef _WIN32
  if (where == SLOTS_HELD) HoldThreadSlots();
#endif
  host::ModuleFunctions ov;
  std::string error;
  ASSERT_TRUE(host::LoadModule(&ov, &error)) << error;
  std::unique_ptr<HostThread> younger(where == STARTED_AFTER_LOAD || where == SLOTS_HELD ? new HostThread() : nullptr);
  ASSERT_TRUE(orvane::test::HookModuleAllocations(ov.module));
  orvane::test::CountModuleAllocationsOnly(true);
  orvane::test::TempFolder folder;
  folder.MakeFolder(u"p");
  // Small pieces, so the completion thread finishes their writes, and a big one.
  std::vector<std::uint8_t> image = orvane::test::DescriptionBuilder(folder.Child(u"h"), folder.Child(u"p"))
                                        .AddPieces(4, 1000)
                                        .AddPieces(1, 3 << 20)
                                        .Image();
  std::vector<char> data(8000, 'x');
  OV_ContentId id = {0x0BADF00D, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}};

  auto session = [&](bool mustWork) {
    const OV_Handle h = ov.OpenFile2(&id, OV_GENERIC_READ | OV_GENERIC_WRITE, image.data());
    if (mustWork) {
      ASSERT_NE(h, OV_INVALID_HANDLE);
    }
    if (h == OV_INVALID_HANDLE) return;
    std::uint32_t done = 0;
    const std::uint32_t written = ov.WriteFile(h, data.data(), static_cast<std::uint32_t>(data.size()), &done);
    const std::uint32_t flushed = ov.FlushFileBuffers(h);
    ov.SetFilePointer(h, 5000, 0, 0, 0);
    const std::uint32_t big = ov.WriteFile(h, data.data(), 4000, &done);
    ov.CloseFile(h);
    if (mustWork) {
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(flushed, 0u);
      EXPECT_EQ(big, 0u);
    } else {
      EXPECT_TRUE(Acceptable(written)) << written;
      EXPECT_TRUE(Acceptable(flushed)) << flushed;
      EXPECT_TRUE(Acceptable(big)) << big;
    }
  };
  {
    orvane::test::AllocFault fault(n, orvane::test::AllocScope::AllThreads, failAfter != 0);
    const std::function<void()> failing = [&] { session(false); };
    if (older)
      older->Run(failing);
    else if (younger)
      younger->Run(failing);
    else
      failing();
    // The completion thread's last jobs, while the memory is still gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!failAfter) session(true);
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);  // the module stays loaded, as a host ends
}

}  // namespace
