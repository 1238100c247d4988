// The workload with its n-th allocation failing, and with every allocation from the
// n-th on failing, for every n (every thread's allocations count, the module's own
// threads and the runtime's own allocations included). Nothing may cross the
// exports or end a thread of the module's (either would end this program), no call
// may wait for ever (the watchdog), opens fail with 0xFFFFFFFF and writes and flushes
// with 8, no byte is lost that a write and a flush answered 0 for, the host's retry
// after the failure works, and so does the next run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "process.h"

#include "reliability/sweep_host.h"
#include "reliability/watchdog.h"
#include "support/alloc_fault.h"

namespace orvane::test {
namespace {

// Set for a child run in a process of its own: "<n> <0 or 1: from the n-th on>".
constexpr char FRESH_RUN[] = "ORVANE_FRESH_RUN";

struct Probe {
  const AllocFault* fault;
  std::vector<std::pair<std::uint64_t, std::string>> calls;  // allocations counted when each export began
  static void Record(void* self, const std::string& call) {
    auto* probe = static_cast<Probe*>(self);
    probe->calls.emplace_back(probe->fault ? probe->fault->Counted() : 0, call);
  }
  std::size_t During(std::uint64_t n) const {
    std::size_t during = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].first < n) during = i;
    return during;
  }
  bool FlushedAfter(std::size_t i) const {
    for (std::size_t j = i + 1; j < calls.size(); ++j)
      if (calls[j].second == "flush") return true;
    return false;
  }
};

// Answers of writes and flushes other than 0 and 8, or of a failed open other than
// 0xFFFFFFFF (an open answers a handle or that value, so only the writes are looked at).
std::string WrongAnswers(const WorkloadResult& result) {
  for (const std::string& call : result.history) {
    const auto arrow = call.find(" -> ");
    if (arrow == std::string::npos) continue;
    if (call.rfind("write", 0) != 0 && call.rfind("flush", 0) != 0) continue;
    const unsigned long code = std::stoul(call.substr(arrow + 4));
    if (code != 0 && code != 8) return "\"" + call + "\" answered neither 0 nor 8";
  }
  return {};
}

class MemorySweep : public ::testing::TestWithParam<WorkloadSetting> {
 protected:
  void SetUp() override {
    stage.faults().ClearFaults();
    // A fresh run's process must meet the module first in its faulted open.
    if (FreshRun())
      stage.WriteSetting(GetParam());
    else
      stage.UseSetting(GetParam());
  }

  static const char* FreshRun() {
    const char* value = std::getenv(FRESH_RUN);
    return value && *value ? value : nullptr;
  }

  // One run with the n-th allocation failing, or every one from the n-th on when
  // `failAfter` (0: none fails, the allocations are counted).
  std::string Run(std::uint64_t n, std::uint64_t* counted, bool failAfter = false, bool restart = true) {
    const bool singleFile = GetParam().singleFile;
    const std::string what = (failAfter ? "allocations from " : "allocation ") + std::to_string(n) + " failing";
    watchdog.Begin(what);  // set-up and judgement included
    if (restart) stage.Restart();
    const WorkloadContent content = stage.NewContent();
    const std::size_t log = stage.LogSize();
    Probe probe{nullptr, {}};
    WorkloadResult result;
    {
      AllocFault fault(n == 0 ? ~std::uint64_t(0) : n, AllocScope::AllThreads, failAfter);
      probe.fault = &fault;
      result = RunWorkload(content, singleFile, &Probe::Record, &probe);
      fault.Disarm();
      if (counted) *counted = fault.Counted();
      probe.fault = nullptr;
    }
    const std::size_t at = probe.During(n);
    const bool transient = n == 0 || (!failAfter && probe.FlushedAfter(at));
    // With no memory left the error log cannot make its line; the answer still tells.
    std::string wrong = stage.Finish(content, result, singleFile, log, transient, failAfter);
    watchdog.End();
    if (wrong.empty()) wrong = WrongAnswers(result);
    ++runs;
    if (wrong.empty()) return {};
    std::ostringstream text;
    text << what << " (during \"" << (at < probe.calls.size() ? probe.calls[at].second : "") << "\"): " << wrong
         << "\nlog:\n"
         << stage.LogSince(log) << "calls:";
    for (const std::string& call : result.history) text << "\n  " << call;
    return text.str();
  }

  // Every index of the workload's allocations, as the plan samples them, in one form.
  void Sweep(bool failAfter) {
    std::uint64_t allocations = 0;
    ASSERT_EQ(Run(0, &allocations), "");
    ASSERT_GT(allocations, 0u);
    int failures = 0;
    TheSweepPlan().ForIndices(static_cast<int>(allocations), [&](int i) {
      std::string wrong = Run(static_cast<std::uint64_t>(i) + 1, nullptr, failAfter);
      if (wrong.empty()) return;
      if (++failures <= 5) ADD_FAILURE() << wrong;
    });
    // The next run without a fault works.
    std::string after = Run(0, nullptr);
    EXPECT_EQ(after, "");
    std::printf("[ figures ] %s, %s: %llu allocations in the workload, %d runs, %d wrong\n", GetParam().name,
                failAfter ? "from the n-th on" : "the n-th alone", static_cast<unsigned long long>(allocations), runs,
                failures);
    EXPECT_EQ(failures, 0);
  }

  SweepStage& stage = SweepStage::Get();
  Watchdog watchdog{std::chrono::seconds(120)};
  int runs = 0;
};

TEST_P(MemorySweep, EveryAllocationFails) { Sweep(false); }

TEST_P(MemorySweep, EveryAllocationFromTheNthOnFails) { Sweep(true); }

// What the module makes once per process (its process-wide objects, the runtime's locks
// and exception state behind them) is made before the sweeps above fail anything, so
// they never see a failure there: here each run is the first of a process of its own.
constexpr int FRESH_RUN_INDICES = 40;  // the first open and a little more

void SetFreshRun(const std::string& value) {
#ifdef _WIN32
  _putenv_s(FRESH_RUN, value.c_str());
#else
  setenv(FRESH_RUN, value.c_str(), 1);
#endif
}

TEST_P(MemorySweep, AFailedAllocationInTheFirstRunOfAProcess) {
  if (GetParam().singleFile) GTEST_SKIP() << "the forms with pieces reach all the once-made objects";
  // A process per run is slow (under Wine most of all): in CI the first setting only.
  if (!TheSweepPlan().full && GetParam().name != SweepSettings().front().name) GTEST_SKIP() << "in the full sweep only";
  const std::string filter =
      std::string("--gtest_filter=Reliability/MemorySweep.DISABLED_OneFreshRun/") + GetParam().name;
  const std::string output = host::ExecutableFolder() + "fresh_run.log";
  int failures = 0, children = 0;
  for (const bool failAfter : {false, true}) {
    // In CI the early indices, where the first open makes what is made once, in full.
    const SweepPlan plan{true, 0};
    plan.ForIndices(FRESH_RUN_INDICES, [&](int i) {
      SetFreshRun(std::to_string(i + 1) + (failAfter ? " 1" : " 0"));
      ++children;
      const int code = host::RunProgram(host::ExecutablePath(), {filter, "--gtest_also_run_disabled_tests"},
                                        {output, output + ".err"});
      if (code != 0 && ++failures <= 5) {
        std::ifstream in(output);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << (failAfter ? "allocations from " : "allocation ") << i + 1
                      << " failing in a new process: it ended with " << code << "\n"
                      << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
      }
    });
  }
  SetFreshRun("");
  std::printf("[ figures ] %s, first run of a process: %d processes, %d wrong\n", GetParam().name, children, failures);
  EXPECT_EQ(failures, 0);
}

// The child of the test above: one run with the failure it names, then one without.
TEST_P(MemorySweep, DISABLED_OneFreshRun) {
  const char* value = FreshRun();
  ASSERT_TRUE(value) << "run by AFailedAllocationInTheFirstRunOfAProcess only";
  unsigned long long n = 0;
  int failAfter = 0;
  ASSERT_EQ(std::sscanf(value, "%llu %d", &n, &failAfter), 2);
  EXPECT_EQ(Run(n, nullptr, failAfter != 0, false), "");
  EXPECT_EQ(Run(0, nullptr), "");
}

INSTANTIATE_TEST_SUITE_P(Reliability, MemorySweep, ::testing::ValuesIn(SweepSettings()),
                         [](const ::testing::TestParamInfo<WorkloadSetting>& item) {
                           return std::string(item.param.name);
                         });

}  // namespace
}  // namespace orvane::test
