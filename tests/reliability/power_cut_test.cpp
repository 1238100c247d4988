// The power fails before every call the workload makes, in turn: at each of those
// moments the files are judged as a power cut would leave them (the test layer's
// durable state). With syncflush every byte a flush answered 0 for must be there,
// names included; without it, the bytes kept and lost must be exactly those the
// durability table of docs/behaviour.md allows (names taken as durable, since no
// request ever makes them so).
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <sstream>

#include "reliability/sweep_host.h"
#include "reliability/watchdog.h"
#include "support/alloc_fault.h"
#include "support/power_cut_os.h"

namespace orvane::test {
namespace {

constexpr std::uint64_t TWO_MIB = 2 * 1024 * 1024;
constexpr std::uint64_t BUFFERED_AVERAGE = 128 * 1024;

struct PowerCutSetting {
  WorkloadSetting setting;
  bool syncflush;
};
void PrintTo(const PowerCutSetting& s, std::ostream* out) { *out << s.setting.name << (s.syncflush ? "/sync" : ""); }

// What the table says of a byte that a flush answered 0 for, without syncflush; a null
// piece is the one-file form.
bool TableKeeps(const WorkloadContent& content, const PieceSpec* piece, bool writtenWhole, unsigned writeflags) {
  if (!piece) return false;
  if (writtenWhole) return (writeflags & 1) || content.total() / content.pieces().size() < BUFFERED_AVERAGE;
  if (piece->size >= TWO_MIB) return (writeflags & 2) || (writeflags & 4);
  return (writeflags & 2) != 0;
}

// Judges the durable state before every call; one instance for the process, never
// destroyed, since the completion thread may be inside the layers when a test ends.
class PowerCutJudge {
 public:
  static PowerCutJudge& Get() {
    static PowerCutJudge* judge = new PowerCutJudge();
    return *judge;
  }

  void Begin(const WorkloadContent& content, const PowerCutSetting& setting) {
    std::lock_guard<std::mutex> lock(mutex_);
    AllocFaultExempt exempt;
    content_ = &content;
    setting_ = setting;
    confirmed_.assign(static_cast<std::size_t>(content.total()), false);
    anyConfirmed_ = false;
    cuts_ = 0;
    wrong_.clear();
    model_.Reset();
    armed_ = true;
  }
  // The judgement, and the number of cuts judged.
  std::string End(int* cuts) {
    Cut();  // and once after the last call
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    *cuts = cuts_;
    return wrong_;
  }
  static void Watch(void* self, const WorkloadResult& soFar) {
    auto* judge = static_cast<PowerCutJudge*>(self);
    std::lock_guard<std::mutex> lock(judge->mutex_);
    AllocFaultExempt exempt;
    for (std::size_t x = 0; x < soFar.state.size(); ++x) {
      if (soFar.state[x] != ByteState::CONFIRMED) continue;
      judge->confirmed_[x] = true;
      judge->anyConfirmed_ = true;
    }
  }
  OsLayer* Layer() { return &cut_; }
  OsLayer* Below() const { return below_; }

 private:
  PowerCutJudge() : below_(&Os()), model_(below_), cut_(&model_, [this] { Cut(); }) {}

  void Cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_ || !wrong_.empty()) return;
    AllocFaultExempt exempt;
    ++cuts_;
    if (!anyConfirmed_) return;
    const bool single = setting_.setting.singleFile;
    const std::u16string base = SweepStage::Get().folder().path() + u"\\";
    if (single) {
      Judge(base + content_->SingleFilePath(), 0, content_->total(), nullptr);
      return;
    }
    for (const PieceSpec& piece : content_->pieces()) {
      Judge(base + content_->PiecePath(piece), piece.start, piece.size, &piece);
      if (!wrong_.empty()) return;
    }
  }

  // The confirmed bytes of [start, start + size) held in the file at `path`.
  void Judge(const std::u16string& path, std::uint64_t start, std::uint64_t size, const PieceSpec* piece) {
    const unsigned writeflags = setting_.setting.writeflags;
    bool whole = false;
    if (piece) {
      const std::vector<PowerCutOs::WriteRecord> writes = model_.WritesTo(path);
      whole = !writes.empty();
      for (const PowerCutOs::WriteRecord& w : writes) whole = whole && w.offset == 0 && w.count >= size;
    }
    for (const bool namesDurable : {true, false}) {
      if (!namesDurable && !setting_.syncflush) continue;
      const std::optional<std::string> bytes = model_.DurableBytes(path, namesDurable);
      // The content is judged from memory, so its positions fit an index.
      const auto first = static_cast<std::size_t>(start), end = static_cast<std::size_t>(start + size);
      for (std::size_t x = first; x < end; ++x) {
        if (!confirmed_[x]) continue;
        const std::size_t at = x - first;
        const bool held = bytes && at < bytes->size() && static_cast<std::uint8_t>((*bytes)[at]) == ContentByte(x);
        const bool expected = setting_.syncflush || TableKeeps(*content_, piece, whole, writeflags);
        if (held == expected) continue;
        std::ostringstream text;
        text << "cut " << cuts_ << ": byte " << at << " of " << (piece ? piece->name : std::string("the one-file form"))
             << (whole ? " (written whole)" : " (written in parts)") << " confirmed by a flush is "
             << (held ? "kept, which the table does not promise" : "lost")
             << (namesDurable ? "" : " (names judged too)");
        wrong_ = text.str();
        return;
      }
    }
  }

  std::mutex mutex_;
  OsLayer* below_;
  PowerCutOs model_;
  CutBeforeEveryCall cut_;
  bool armed_ = false;
  const WorkloadContent* content_ = nullptr;
  PowerCutSetting setting_{};
  std::vector<bool> confirmed_;
  bool anyConfirmed_ = false;
  int cuts_ = 0;
  std::string wrong_;
};

class PowerCut : public ::testing::TestWithParam<PowerCutSetting> {};

TEST_P(PowerCut, FlushedBytesSurviveAsTheTableSays) {
  const PowerCutSetting& param = GetParam();
  SweepStage& stage = SweepStage::Get();
  PowerCutJudge& judge = PowerCutJudge::Get();
  stage.faults().ClearFaults();
  WorkloadSetting setting = param.setting;
  setting.syncflush = param.syncflush;
  stage.UseSetting(setting);
  Watchdog watchdog{std::chrono::seconds(120)};
  watchdog.Begin(param.setting.name);
  const WorkloadContent content = stage.NewContent();
  const std::size_t log = stage.LogSize();
  judge.Begin(content, param);
  OsLayer* below = &Os();
  InstallOs(judge.Layer());
  WorkloadResult result =
      RunWorkload(content, param.setting.singleFile, nullptr, nullptr, &PowerCutJudge::Watch, &judge);
  InstallOs(below);
  int cuts = 0;
  const std::string wrong = judge.End(&cuts);
  // The run itself, as any run without a fault.
  const std::string run = stage.Finish(content, result, param.setting.singleFile, log, true);
  watchdog.End();
  EXPECT_EQ(run, "");
  EXPECT_EQ(wrong, "");
  std::printf("[ figures ] %s%s: %d cuts judged\n", param.setting.name, param.syncflush ? " syncflush" : "", cuts);
}

std::vector<PowerCutSetting> AllSettings() {
  std::vector<PowerCutSetting> all;
  for (const WorkloadSetting& s : SweepSettings()) {
    if (s.syncflush) continue;  // each setting is swept with and without
    for (bool sync : {false, true}) all.push_back({s, sync});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Reliability, PowerCut, ::testing::ValuesIn(AllSettings()),
                         [](const ::testing::TestParamInfo<PowerCutSetting>& test) {
                           return std::string(test.param.setting.name) + (test.param.syncflush ? "_SyncFlush" : "");
                         });

}  // namespace
}  // namespace orvane::test
