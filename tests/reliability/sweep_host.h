// The process-wide stage of the sweeps: the test OS layer, one folder with a settings
// file beside the host executable (the error log lives there too), and one run of the
// workload with its judgement.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "process/test_process.h"
#include "reliability/workload.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane::test {

// How thoroughly a sweep goes: every index ("full", from ORVANE_SWEEP=full), or, for
// CI, a sample of about ORVANE_SWEEP_SAMPLE indices (default 8) spread evenly over the
// whole range, starting at an offset of the range's own, so that short runs of
// different faults together cover more.
struct SweepPlan {
  bool full;
  int sample;
  template <class Each>
  void ForIndices(int count, Each each) const {
    if (count <= 0) return;
    const int stride = full || count <= sample ? 1 : (count + sample - 1) / sample;
    for (int i = stride == 1 ? 0 : (count * 7 / 13) % stride; i < count; i += stride) each(i);
  }
};
SweepPlan TheSweepPlan();

// The setting combinations every sweep goes through: with and without the pool,
// writeflags 0, 5 and 7, the one-file form, and syncing flushes.
const std::vector<WorkloadSetting>& SweepSettings();

class SweepStage {
 public:
  static SweepStage& Get();

  // Writes the settings file and makes the next open start up again with it.
  void UseSetting(const WorkloadSetting& setting, const std::string& more = "");
  // Only writes the settings file: for a process that has not started up yet, whose
  // module objects must stay untouched until the first open.
  void WriteSetting(const WorkloadSetting& setting, const std::string& more = "");
  // A new process, which starts up again with the current settings at the next open
  // (faults in the start-up are swept too).
  void Restart();

  // A fresh content for one run in its own folder; removed by `Finish`.
  WorkloadContent NewContent();
  // The error log's text from `offset` on; `LogSize` gives the offset of its end now.
  std::size_t LogSize() const;
  std::string LogSince(std::size_t offset) const;
  // Judges a finished run (faults already cleared) and removes its folder. Also checks
  // that no handle, registry slot or small-write slot of the run is left.
  std::string Finish(const WorkloadContent& content, const WorkloadResult& result, bool singleFile,
                     std::size_t logOffset, bool transient, bool logMayFail = false);

  FaultOs& faults() { return os_.faults; }
  FakeFacts& facts() { return os_.facts; }
  const TempFolder& folder() const { return folder_; }

 private:
  SweepStage();
  ScopedTestOs os_;
  ScopedProcess process_;  // the module's state; a restart makes a new one
  TempFolder folder_;
  std::uint32_t nextRun_ = 0;
};

}  // namespace orvane::test
