/*
 * Keeps the single process-wide stage on which sweep runs take place and judges what a run left
 * behind. A caller picks a setting, which rewrites the settings file and renews the process state,
 * then takes a new content and notes the log size before running the workload. Finish needs that
 * size to tell this run's log text from earlier text.
 */
#include "reliability/sweep_host.h"
#include "api/process.h"

#include <cstring>

#include "api/handle_table.h"
#include "api/startup.h"
#include "registry/content_registry.h"

namespace orvane::test {

SweepPlan TheSweepPlan() {
  const char* mode = std::getenv("ORVANE_SWEEP");
  const char* sample = std::getenv("ORVANE_SWEEP_SAMPLE");
  // An unset, non-numeric, zero or negative sample falls back to 8.
  const int n = sample ? std::atoi(sample) : 0;
  return {mode != nullptr && std::strcmp(mode, "full") == 0, n > 0 ? n : 8};
}

const std::vector<WorkloadSetting>& SweepSettings() {
  static const std::vector<WorkloadSetting> settings = {
      {"Pool", 256, 0, false},
      {"PoolWriteFlags5", 256, 5, false},
      {"NoPool", 0, 0, false},
      {"NoPoolWriteFlags5", 0, 5, false},
      {"PoolUnbuffered", 256, 7, false},
      {"OneFile", 256, 0, true},
      {"PoolSyncFlush", 256, 5, false, true},
      {"OneFileSyncFlush", 256, 0, true, true},
  };
  return settings;
}

SweepStage& SweepStage::Get() {
  // Never destroyed: the completion thread may still wait inside the layer at exit.
  static SweepStage* stage = new SweepStage();
  return *stage;
}

SweepStage::SweepStage() {
  os_.facts.executablePath = folder_.Child(u"host.exe");
  folder_.MakeFolder(u"appdata\\temp");  // the error log is appended to, its folder never made
}

void SweepStage::WriteSetting(const WorkloadSetting& setting, const std::string& more) {
  // The setting's text ends with a line break, so `more` starts on its own line, still under [NET]
  // unless it opens another section.
  folder_.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\n" + SettingsText(setting) + more);
}

void SweepStage::UseSetting(const WorkloadSetting& setting, const std::string& more) {
  WriteSetting(setting, more);
  Restart();
}

void SweepStage::Restart() { process_.Renew(); }

WorkloadContent SweepStage::NewContent() {
  // One number gives both folder and id, so runs never share either: run 3 gets "r3" and
  // 0x5A000003.
  const std::uint32_t run = nextRun_++;
  return WorkloadContent(folder_, u"r" + Widen(std::to_string(run)), 0x5A000000u + run);
}

std::size_t SweepStage::LogSize() const { return folder_.ReadFile(u"appdata\\temp\\errlog.log").size(); }

std::string SweepStage::LogSince(std::size_t offset) const {
  const std::string log = folder_.ReadFile(u"appdata\\temp\\errlog.log");
  // substr throws for an offset past the end, so a log shorter than the offset gives empty text.
  return offset < log.size() ? log.substr(offset) : std::string();
}

std::string SweepStage::Finish(const WorkloadContent& content, const WorkloadResult& result, bool singleFile,
                               std::size_t logOffset, bool transient, bool logMayFail) {
  std::string wrong = JudgeRun(content, result, singleFile, BytesOnDisk(folder_, content, singleFile),
                               LogSince(logOffset), transient, logMayFail);
  // Both counts cover the whole process, so close other contents first; the first fault found is
  // the one returned.
  if (wrong.empty() && OpenHandleCount(TheProcess().handles) != 0) wrong = "a handle is still open";
  if (wrong.empty() && RegistrySlotCount(TheProcess().registry) != 0) wrong = "a registry slot is left";
  folder_.Remove(content.folder());
  return wrong;
}

}  // namespace orvane::test
