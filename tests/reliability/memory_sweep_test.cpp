// The workload with its n-th allocation failing, and with every allocation from the
// n-th on failing, for every n (every thread's allocations count, the module's own
// threads and the runtime's own allocations included). Nothing may cross the
// exports or end a thread of the module's (either would end this program), no call
// may wait for ever (the watchdog), opens fail with 0xFFFFFFFF and writes and flushes
// with 8, no byte is lost that a write and a flush answered 0 for, the host's retry
// after the failure works, and so does the next run.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "reliability/sweep_host.h"
#include "reliability/watchdog.h"
#include "support/alloc_fault.h"

namespace orvane::test {
namespace {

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
    stage.UseSetting(GetParam());
  }

  // One run with the n-th allocation failing, or every one from the n-th on when
  // `failAfter` (0: none fails, the allocations are counted).
  std::string Run(std::uint64_t n, std::uint64_t* counted, bool failAfter = false) {
    const bool singleFile = GetParam().singleFile;
    const std::string what = (failAfter ? "allocations from " : "allocation ") + std::to_string(n) + " failing";
    watchdog.Begin(what);  // set-up and judgement included
    stage.Restart();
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
    text << what << " (during \"" << (at < probe.calls.size() ? probe.calls[at].second : "")
         << "\"): " << wrong << "\nlog:\n" << stage.LogSince(log) << "calls:";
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

INSTANTIATE_TEST_SUITE_P(Reliability, MemorySweep, ::testing::ValuesIn(SweepSettings()),
                         [](const ::testing::TestParamInfo<WorkloadSetting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::test
