// Every OS-layer call of the workload fails in turn, with each kind of fault, under
// each setting combination. A run must not crash, hang or leak; every byte that a
// write and a later flush both answered 0 for must be on disk; a byte lost without an
// error answered after it must be named in the error log; a fault that goes away again
// (and did not hit the close, which can answer nothing) must leave everything written
// and read back; and the next run must work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "reliability/sweep_host.h"
#include "reliability/watchdog.h"

namespace orvane::test {
namespace {

enum class Fault { ACCESS_DENIED, DISK_FULL, NO_MEMORY, SHORT_TRANSFER, EMPTY_TRANSFER, AT_COMPLETION, STAYS_FULL };

struct FaultKind {
  Fault fault;
  const char* name;
};

const FaultKind FAULTS[] = {
    {Fault::ACCESS_DENIED, "AccessDenied"},   {Fault::DISK_FULL, "DiskFull"},
    {Fault::NO_MEMORY, "NoMemory"},           {Fault::SHORT_TRANSFER, "ShortTransfer"},
    {Fault::EMPTY_TRANSFER, "EmptyTransfer"}, {Fault::AT_COMPLETION, "FailsAtCompletion"},
    {Fault::STAYS_FULL, "DiskStaysFull"},
};

// Calls whose failure only the test harness would notice, or that the layer must
// not drop (a close that is refused would leave a descriptor open for good).
bool Swept(OsCall call) {
  switch (call) {
    case OsCall::CloseHandle:
    case OsCall::CloseUdpSocket:
    case OsCall::StartThread:
    case OsCall::CreateNamedEvent:
    case OsCall::OpenUdpServer:
    case OsCall::GetUdpPort:
    case OsCall::ReceiveUdp: return false;
    default: return true;
  }
}

bool Transfer(OsCall call) {
  switch (call) {
    case OsCall::Read:
    case OsCall::Write:
    case OsCall::ReadAt:
    case OsCall::WriteAt:
    case OsCall::ReadOverlapped:
    case OsCall::WriteOverlapped:
    case OsCall::AppendToFile: return true;
    default: return false;
  }
}

// Calls that a full disk refuses. The error log's own appends are left to work, so
// that what it names can be looked at.
bool Filling(OsCall call) {
  switch (call) {
    case OsCall::Write:
    case OsCall::WriteAt:
    case OsCall::WriteOverlapped:
    case OsCall::SetEndOfFile:
    case OsCall::SetValidData:
    case OsCall::SetEndOfFileInfo:
    case OsCall::CreateFolder: return true;
    default: return false;
  }
}

// In front of the fault layer: once armed, the n-th call that fills the disk and every
// one after it fail with disk full.
class FullDiskOs : public OsWrapper {
 public:
  explicit FullDiskOs(OsLayer* target) : OsWrapper(target) {}
  void Arm(int from) {
    seen_ = 0;
    from_ = from;
  }
  int Seen() const { return seen_; }

#define ORVANE_FULL_DISK(name, params, args)                                 \
  std::uint32_t name params override {                                       \
    if (Filling(OsCall::name) && seen_++ >= from_ && from_ >= 0) return 112; \
    return OsWrapper::name args;                                             \
  }
  ORVANE_OS_CALLS(ORVANE_FULL_DISK)
#undef ORVANE_FULL_DISK

 private:
  std::atomic<int> seen_{0};
  std::atomic<int> from_{-1};
};

FullDiskOs& TheFullDisk() {
  static FullDiskOs* layer = [] {
    auto* l = new FullDiskOs(&SweepStage::Get().faults());
    InstallOs(l);
    return l;
  }();
  return *layer;
}

struct Probe {
  FaultOs* faults;
  OsCall kind;
  std::vector<std::pair<int, std::string>> calls;  // the kind's count when each export began
  static void Record(void* self, const std::string& call) {
    auto* probe = static_cast<Probe*>(self);
    probe->calls.emplace_back(probe->faults->Calls(probe->kind), call);
  }
  // The export that was under way when the kind's call number `index` (0 = first) came.
  std::size_t During(int index) const {
    std::size_t during = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].first <= index) during = i;
    return during;
  }
  std::string Name(std::size_t i) const { return i < calls.size() ? calls[i].second : "nothing"; }
  // Whether the host flushed after export `i`: a failure found later than the last
  // flush can only be logged (the close answers nothing).
  bool FlushedAfter(std::size_t i) const {
    for (std::size_t j = i + 1; j < calls.size(); ++j)
      if (calls[j].second == "flush") return true;
    return false;
  }
};

struct SweepParam {
  WorkloadSetting setting;
  FaultKind fault;
};
void PrintTo(const SweepParam& p, std::ostream* out) { *out << p.setting.name << "/" << p.fault.name; }

std::string History(const WorkloadResult& result) {
  std::ostringstream text;
  for (const std::string& call : result.history) text << "\n  " << call;
  return text.str();
}

class FaultSweep : public ::testing::TestWithParam<SweepParam> {
 protected:
  void SetUp() override {
    TheFullDisk();
    stage.faults().ClearFaults();
    stage.UseSetting(GetParam().setting);
  }
  void TearDown() override {
    stage.faults().ClearFaults();
    TheFullDisk().Arm(-1);
  }

  // One run with whatever fault is armed; `kind`/`index` say where it strikes.
  std::string Run(const std::string& what, OsCall kind, int index, bool onceOnly) {
    const bool singleFile = GetParam().setting.singleFile;
    watchdog.Begin(what);  // the whole run, set-up and judgement included
    stage.Restart();
    const WorkloadContent content = stage.NewContent();
    const std::size_t log = stage.LogSize();
    Probe probe{&stage.faults(), kind, {}};
    WorkloadResult result = RunWorkload(content, singleFile, &Probe::Record, &probe);
    stage.faults().ClearFaults();
    TheFullDisk().Arm(-1);
    const std::size_t at = probe.During(index);
    const std::string during = probe.Name(at);
    const bool transient = onceOnly && (kind == OsCall::Count || probe.FlushedAfter(at));
    const std::string logged = stage.LogSince(log);
    std::string wrong = stage.Finish(content, result, singleFile, log, transient);
    watchdog.End();
    // A failed file operation that reached the host is also in the error log.
    if (wrong.empty() && result.errors > 0 && logged.empty()) wrong = "an error was answered and nothing logged";
    ++runs;
    if (wrong.empty()) return {};
    return what + " (during \"" + during + "\"): " + wrong + "\nlog:\n" + stage.LogSince(log) +
           "calls:" + History(result);
  }

  SweepStage& stage = SweepStage::Get();
  Watchdog watchdog{std::chrono::seconds(120)};
  int runs = 0;
};

TEST_P(FaultSweep, EveryCallFails) {
  const SweepParam& param = GetParam();
  const SweepPlan plan = TheSweepPlan();
  // A run without a fault counts the calls and must itself be right.
  stage.faults().ResetCounts();
  std::string dry = Run("no fault", OsCall::Count, 0, true);
  ASSERT_EQ(dry, "");
  std::map<OsCall, int> counts;
  int calls = 0;
  for (int k = 0; k < static_cast<int>(OsCall::Count); ++k) {
    const auto kind = static_cast<OsCall>(k);
    counts[kind] = stage.faults().Calls(kind);
    calls += counts[kind];
    if (std::getenv("ORVANE_SWEEP_CALLS") && counts[kind]) std::printf("  %s %d\n", OsCallName(kind), counts[kind]);
  }
  const int filling = [&] {
    int n = 0;
    for (const auto& [kind, count] : counts)
      if (Filling(kind)) n += count;
    return n;
  }();

  int failures = 0;
  auto check = [&](const std::string& wrong) {
    if (wrong.empty()) return;
    ++failures;
    if (failures <= 5) ADD_FAILURE() << wrong;
  };
  // Every call site this fault applies to: a call kind and its index in the workload.
  std::vector<std::pair<OsCall, int>> sites;
  const Fault f = param.fault.fault;
  if (f == Fault::STAYS_FULL) {
    for (int i = 0; i < filling; ++i) sites.emplace_back(OsCall::Count, i);
  } else {
    for (const auto& [kind, count] : counts) {
      if (!Swept(kind)) continue;
      if ((f == Fault::SHORT_TRANSFER || f == Fault::EMPTY_TRANSFER) && !Transfer(kind)) continue;
      if (f == Fault::AT_COMPLETION && kind != OsCall::ReadOverlapped && kind != OsCall::WriteOverlapped) continue;
      // A failed port wait makes the completion thread pause for its quiet time (5 s)
      // instead of spinning: the first two are enough, and only in the full sweep.
      const int n = kind == OsCall::DequeueCompletion ? (plan.full ? std::min(count, 2) : 0) : count;
      for (int i = 0; i < n; ++i) sites.emplace_back(kind, i);
    }
  }
  plan.ForIndices(static_cast<int>(sites.size()), [&](int s) {
    const auto [kind, i] = sites[static_cast<std::size_t>(s)];
    stage.faults().ResetCounts();
    if (f == Fault::STAYS_FULL) {
      TheFullDisk().Arm(i);
      check(Run("disk full from filling call " + std::to_string(i), OsCall::Count, 0, false));
      return;
    }
    FaultRule rule{kind, 0, i, 1, u"", false};
    switch (f) {
      case Fault::ACCESS_DENIED: rule.code = 5; break;
      case Fault::DISK_FULL: rule.code = 112; break;
      case Fault::NO_MEMORY: rule.code = 8; break;
      case Fault::SHORT_TRANSFER: rule.transferLimit = 100; break;
      case Fault::EMPTY_TRANSFER: rule.transferLimit = 0; break;
      case Fault::AT_COMPLETION:
        rule.code = kind == OsCall::WriteOverlapped ? 29 : 30;
        rule.atCompletion = true;
        break;
      case Fault::STAYS_FULL: break;
    }
    stage.faults().Fail(rule);
    check(Run(std::string(OsCallName(kind)) + " #" + std::to_string(i), kind, i, true));
  });
  // The next run without a fault works.
  check(Run("no fault, afterwards", OsCall::Count, 0, true));
  std::printf("[ figures ] %s/%s: %d calls in the workload, %d call sites of this fault, %d runs, %d wrong\n",
              param.setting.name, param.fault.name, calls, static_cast<int>(sites.size()), runs, failures);
  EXPECT_EQ(failures, 0);
}

std::vector<SweepParam> AllParams() {
  std::vector<SweepParam> all;
  for (const WorkloadSetting& s : SweepSettings())
    for (const FaultKind& f : FAULTS) all.push_back({s, f});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Reliability, FaultSweep, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<SweepParam>& item) {
                           return std::string(item.param.setting.name) + "_" + item.param.fault.name;
                         });

}  // namespace
}  // namespace orvane::test
