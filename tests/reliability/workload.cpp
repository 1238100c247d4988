#include "reliability/workload.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "description/content_id.h"
#include "support/alloc_fault.h"

namespace orvane::test {

namespace {

constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t SMALL_KIB = 8;  // pieces up to this size are written whole

struct PieceLayout {
  const char* name;
  const char* folder;
  std::uint64_t size;
  std::uint32_t segment;  // record size inside the piece; 0: one record
};

// Small pieces below and around a cluster, a large piece of five segments, and one of
// 2 MiB and more (write-through with writeflags bit 2) of five segments.
const PieceLayout LAYOUT[] = {
    {"s0.bin", "", 3000, 0},
    {"s1.bin", "a", 5000, 0},
    {"m0.bin", "", 300000, 64 * KIB},
    {"s2.bin", "a\\b", 777, 0},
    {"w0.bin", "a", 2 * 1024 * KIB + 4096, 512 * KIB},
};

enum class Step { WRITE, FLUSH, CLOSE };

struct ScriptOp {
  Step step;
  int piece = 0;  // write: position is the piece's start + offset
  std::uint64_t offset = 0;
  std::uint32_t count = 0;
};

// Writes that never overlap: each byte is written by one script write (and by the
// host's retries of it, with the same value).
const ScriptOp SCRIPT[] = {
    {Step::WRITE, 0, 0, 1000},        // cached in a small piece
    {Step::WRITE, 0, 1000, 2000},     // completes it: written whole
    {Step::WRITE, 1, 0, 5000},        // a whole small piece at once
    {Step::WRITE, 2, 0, 70000},       // a whole segment, then into the next
    {Step::WRITE, 2, 70000, 100},     // joins the cached bytes
    {Step::WRITE, 2, 70100, 200000},  // across three segments, into a fourth
    {Step::FLUSH},
    {Step::WRITE, 4, 4 * 512 * KIB, 4096},  // the last segment of the big piece, whole
    {Step::WRITE, 4, 0, 300000},            // cached in its first segment
    {Step::WRITE, 2, 270100, 29900},        // completes the large piece: out at its end
    {Step::WRITE, 3, 0, 777},               // a whole small piece below a sector
    {Step::WRITE, 4, 300000, 224288},       // completes the first segment of the big piece
    {Step::FLUSH},
    {Step::WRITE, 4, 1024 * KIB, 10},  // a few bytes cached, left for the close
    {Step::CLOSE},
};

std::string Text(const char* what, std::uint64_t at, std::uint32_t count) {
  std::ostringstream text;
  text << what << " " << count << " at " << at;
  return text.str();
}

// Runs `work` with the allocation hook looking away: the host's memory is not the module's.
template <class Work>
auto Exempt(Work work) {
  AllocFaultExempt exempt;
  return work();
}

class Host {
 public:
  Host(const WorkloadContent& content, bool singleFile, WorkloadProbe probe, void* context, WorkloadWatch watch,
       void* watchContext)
      : content_(content),
        singleFile_(singleFile),
        probe_(probe),
        context_(context),
        watch_(watch),
        watchContext_(watchContext) {
    result_.state.assign(static_cast<std::size_t>(content.total()), ByteState::NEVER);
    result_.errorsAtClaim.assign(static_cast<std::size_t>(content.total()), 0);
  }

  WorkloadResult Run() {
    const std::uint32_t flags = OV_GENERIC_READ | OV_GENERIC_WRITE | (singleFile_ ? OV_OPEN_SINGLE_FILE : 0);
    handle_ = Open(flags);
    result_.opened = handle_ != OV_INVALID_HANDLE;
    if (result_.opened) {
      for (const ScriptOp& op : SCRIPT) {
        if (op.step == Step::WRITE) {
          const std::uint64_t at = content_.pieces()[op.piece].start + op.offset;
          Exempt([&] { sinceFlush_.push_back({at, op.count}); });
          if (Write(at, op.count) != 0) Recover();
        } else if (op.step == Step::FLUSH) {
          if (Flush() != 0) Recover();
        } else {
          Call("close");
          OV_CloseFile(handle_);
          handle_ = OV_INVALID_HANDLE;
        }
      }
    }
    ReadEverything();
    Call("forget");
    OV_DeleteFile(&content_.id());
    return std::move(result_);
  }

 private:
  struct Span {
    std::uint64_t at;
    std::uint32_t count;
  };

  // The host's own bookkeeping never counts as the module's memory.
  void Call(const char* what, std::uint64_t at = 0, std::uint32_t count = 0) {
    AllocFaultExempt exempt;
    result_.history.push_back(count != 0 ? Text(what, at, count) : std::string(what));
    if (probe_) probe_(context_, result_.history.back());
    if (watch_) watch_(watchContext_, result_);
  }
  void Answer(std::uint32_t code, std::uint32_t done) {
    AllocFaultExempt exempt;
    result_.history.back() += " -> " + std::to_string(code) + "/" + std::to_string(done);
  }

  OV_Handle Open(std::uint32_t flags) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::vector<std::uint8_t> image = Exempt([&] { return content_.Image(); });
      Call(flags & OV_GENERIC_WRITE ? "open for writing" : "open for reading");
      const OV_Handle h = OV_OpenFile2(&content_.id(), flags, image.data());
      Answer(h, 0);
      if (h != OV_INVALID_HANDLE) return h;
    }
    return OV_INVALID_HANDLE;
  }

  std::uint32_t Write(std::uint64_t at, std::uint32_t count) {
    std::vector<std::uint8_t> bytes = Exempt([&] { return std::vector<std::uint8_t>(count); });
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = ContentByte(at + i);
    Call("write", at, count);
    std::uint32_t code =
        OV_SetFilePointer(handle_, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32), 0, 0);
    std::uint32_t done = 0;
    if (code == 0) code = OV_WriteFile(handle_, bytes.data(), count, &done);
    Answer(code, done);
    done = std::min(done, count);
    // One state per content byte, in memory: the content's positions fit an index.
    const auto first = static_cast<std::size_t>(at);
    for (std::size_t x = first; x < first + done; ++x) {
      result_.state[x] = ByteState::CLAIMED;
      result_.errorsAtClaim[x] = result_.errors;
    }
    if (code != 0) ++result_.errors;
    return code;
  }

  std::uint32_t Flush() {
    Call("flush");
    const std::uint32_t code = OV_FlushFileBuffers(handle_);
    Answer(code, 0);
    if (code != 0) {
      ++result_.errors;
      return code;
    }
    for (ByteState& s : result_.state)
      if (s == ByteState::CLAIMED) s = ByteState::CONFIRMED;
    sinceFlush_.clear();
    return 0;
  }

  // Writes again everything since the last good flush, and flushes; once per error,
  // and not at all once a retry has failed.
  void Recover() {
    if (result_.gaveUp) return;
    const std::vector<Span> again = Exempt([&] { return sinceFlush_; });
    bool failed = false;
    for (const Span& span : again) failed = Write(span.at, span.count) != 0 || failed;
    if (failed || Flush() != 0) result_.gaveUp = true;
  }

  void ReadEverything() {
    const OV_Handle reader = Open(OV_GENERIC_READ);
    result_.readerOpened = reader != OV_INVALID_HANDLE;
    if (!result_.readerOpened) return;
    const std::size_t total = result_.state.size();  // one per content byte
    std::size_t x = 0;
    while (x < total) {
      // Each run of bytes some write counted, in reads of up to 64 KiB that cross pieces.
      while (x < total && result_.state[x] == ByteState::NEVER) ++x;
      std::size_t end = x;
      while (end < total && result_.state[end] != ByteState::NEVER) ++end;
      for (std::uint64_t at = x; at < end;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - at, 64 * KIB));
        std::uint32_t done = ReadOnce(reader, at, count);
        if (done < count) {
          const std::uint32_t more = ReadOnce(reader, at + done, count - done);  // tried once more
          if (done + more < count) {
            result_.readsFailed = true;
            at = end;
            continue;
          }
        }
        at += count;
      }
      x = end;
    }
    Call("close reader");
    OV_CloseFile(reader);
  }

  std::uint32_t ReadOnce(OV_Handle reader, std::uint64_t at, std::uint32_t count) {
    std::vector<std::uint8_t> bytes = Exempt([&] { return std::vector<std::uint8_t>(count); });
    Call("read", at, count);
    std::uint32_t code =
        OV_SetFilePointer(reader, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32), 0, 0);
    std::uint32_t done = 0;
    if (code == 0) code = OV_ReadFile(reader, bytes.data(), count, &done);
    Answer(code, done);
    done = std::min(done, count);
    AllocFaultExempt exempt;
    bytes.resize(done);
    result_.reads.push_back({at, code, std::move(bytes)});
    // A read that ends early without an error is as good as a failed one for the host.
    return code == 0 ? done : std::min(done, count - 1);
  }

  const WorkloadContent& content_;
  bool singleFile_;
  WorkloadProbe probe_;
  void* context_;
  WorkloadWatch watch_;
  void* watchContext_;
  OV_Handle handle_ = OV_INVALID_HANDLE;
  std::vector<Span> sinceFlush_;
  WorkloadResult result_;
};

// Every byte the script writes.
std::vector<bool> ScriptCoverage(const WorkloadContent& content) {
  std::vector<bool> covered(static_cast<std::size_t>(content.total()));
  for (const ScriptOp& op : SCRIPT) {
    if (op.step != Step::WRITE) continue;
    const std::uint64_t at = content.pieces()[op.piece].start + op.offset;
    std::fill(covered.begin() + static_cast<std::ptrdiff_t>(at),
              covered.begin() + static_cast<std::ptrdiff_t>(at + op.count), true);
  }
  return covered;
}

}  // namespace

std::string SettingsText(const WorkloadSetting& setting) {
  std::ostringstream text;
  text << "blockcache=" << setting.blockcache << "\r\nwriteflags=" << setting.writeflags
       << "\r\nsmallsize=" << SMALL_KIB << "\r\nread_time=0\r\nwrite_time=0\r\n"
       << (setting.syncflush ? "syncflush=1\r\n" : "");
  return text.str();
}

WorkloadContent::WorkloadContent(const TempFolder& base, const std::u16string& name, std::uint32_t tag) : name_(name) {
  std::uint64_t at = 0;
  for (const PieceLayout& p : LAYOUT) {
    pieces_.push_back({p.name, at, p.size, p.folder});
    at += p.size;
  }
  total_ = at;
  id_.data1 = tag;
  id_.data2 = 0x5EE9;
  id_.data3 = 0x0F17;
  std::memcpy(id_.data4, "sweeping", 8);
  base.MakeFolder(name + u"\\p");
  DescriptionBuilder builder(base.Child(name + u"\\h"), base.Child(name + u"\\p"));
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    builder.AddPiece(pieces_[i]);
    const std::uint32_t segment = LAYOUT[i].segment;
    if (segment == 0) {
      builder.AddRecord({pieces_[i].start, static_cast<std::uint32_t>(pieces_[i].size), 0});
      continue;
    }
    for (std::uint64_t s = 0; s < pieces_[i].size; s += segment)
      builder.AddRecord(
          {pieces_[i].start + s, static_cast<std::uint32_t>(std::min<std::uint64_t>(segment, pieces_[i].size - s)), 0});
  }
  builder.AllPending();
  image_ = builder.Image();
}

std::u16string WorkloadContent::PiecePath(const PieceSpec& piece) const {
  std::u16string path = name_ + u"\\p\\";
  if (!piece.folder.empty()) path += Widen(piece.folder) + u"\\";
  return path + Widen(piece.name);
}

std::u16string WorkloadContent::SingleFilePath() const {
  ContentId id;
  std::memcpy(&id, &id_, sizeof id);
  return name_ + u"\\p\\" + ContentIdText(id) + u".ppft";
}

WorkloadResult RunWorkload(const WorkloadContent& content, bool singleFile, WorkloadProbe probe, void* probeContext,
                           WorkloadWatch watch, void* watchContext) {
  auto host =
      Exempt([&] { return std::make_unique<Host>(content, singleFile, probe, probeContext, watch, watchContext); });
  return host->Run();
}

std::vector<std::uint8_t> BytesOnDisk(const TempFolder& base, const WorkloadContent& content, bool singleFile) {
  std::vector<std::uint8_t> disk(static_cast<std::size_t>(content.total()));
  auto place = [&](const std::string& file, std::uint64_t start, std::uint64_t size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), size));
    std::memcpy(disk.data() + start, file.data(), n);
  };
  if (singleFile) {
    place(base.ReadFile(content.SingleFilePath()), 0, content.total());
  } else {
    for (const PieceSpec& piece : content.pieces())
      place(base.ReadFile(content.PiecePath(piece)), piece.start, piece.size);
  }
  return disk;
}

std::string JudgeRun(const WorkloadContent& content, const WorkloadResult& result, bool singleFile,
                     const std::vector<std::uint8_t>& disk, const std::string& logText, bool transient,
                     bool logMayFail) {
  std::ostringstream wrong;
  bool bad = false;
  auto pieceOf = [&](std::uint64_t x) -> const PieceSpec& {
    for (const PieceSpec& p : content.pieces())
      if (x < p.start + p.size) return p;
    return content.pieces().back();
  };
  const std::vector<bool> covered = ScriptCoverage(content);
  // The one-file form is named by the content's id text, which its file name begins with.
  const std::u16string single = content.SingleFilePath();
  const std::string singleName =
      Narrow(single.substr(single.rfind(u'\\') + 1, single.size() - single.rfind(u'\\') - 6));
  auto logName = [&](const PieceSpec& piece) { return singleFile ? singleName : piece.name; };
  for (std::size_t x = 0; x < content.total() && !bad; ++x) {
    const std::uint8_t want = ContentByte(x);
    const std::uint8_t got = disk[x];
    const ByteState state = result.state[x];
    if (got == want || (got == 0 && state == ByteState::NEVER && !(transient && covered[x]))) continue;
    bad = true;
    const PieceSpec& piece = pieceOf(x);
    auto where = [&] {
      return piece.name + " at " + std::to_string(x - piece.start) + " (content " + std::to_string(x) + ")";
    };
    if (got != 0 && got != want) {
      wrong << "byte " << int(got) << " on disk in " << where() << ", written " << int(want);
    } else if (state == ByteState::CONFIRMED && got != want) {
      wrong << "lost after a write and a flush that answered 0: " << where();
    } else if (state == ByteState::CLAIMED && !logMayFail && result.errors == result.errorsAtClaim[x] &&
               logText.find(logName(piece)) == std::string::npos) {
      wrong << "lost without an error answered or logged: " << where();
    } else if (state == ByteState::CLAIMED && !logMayFail && logText.find(logName(piece)) == std::string::npos) {
      wrong << "lost, and the error log does not name " << logName(piece) << ": " << where();
    } else if (transient && covered[x] && got != want) {
      wrong << "not written although the fault went away: " << where();
    } else {
      bad = false;
    }
  }
  if (bad) return wrong.str();
  for (const WorkloadResult::Read& read : result.reads) {
    if (std::memcmp(read.bytes.data(), disk.data() + read.at, read.bytes.size()) != 0) {
      const auto at = static_cast<std::size_t>(read.at);  // inside the disk image, so it fits
      std::size_t i = 0;
      while (read.bytes[i] == disk[at + i]) ++i;
      wrong << "read " << read.at << " answered " << read.code << " with byte " << int(read.bytes[i]) << " at "
            << read.at + i << " where the file holds " << int(disk[at + i]);
      return wrong.str();
    }
  }
  if (transient) {
    if (!result.opened || !result.readerOpened) return "a handle did not open although the fault went away";
    if (result.gaveUp) return "an error came back again after the retry";
    if (result.readsFailed) return "a read failed again after the retry";
  }
  return {};
}

}  // namespace orvane::test
