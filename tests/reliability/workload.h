// A scripted host workload through the exports, and what it may expect of the files.
//
// One content of small pieces (written whole by the completion thread) and large pieces
// of several segments; writes of varying sizes across pieces and segments, a flush,
// more writes, close, reopen, read everything. The host behaves as a careful one does:
// after an error it writes again everything since its last flush that answered 0, and
// flushes once more; a failed open or read is tried once more. Every answer is kept,
// so a run can be judged afterwards against the files on disk.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "orvane.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"

namespace orvane::test {

// How the module is set up for a run.
struct WorkloadSetting {
  const char* name;
  int blockcache;          // MiB of pool; 0: no pool
  unsigned writeflags;     // bit 0 unbuffered small files, bit 1 unbuffered big files, bit 2 write-through
  bool singleFile;         // the one-file form
  bool syncflush = false;  // flushes sync what they wrote
};

inline void PrintTo(const WorkloadSetting& s, std::ostream* out) { *out << s.name; }

// The settings file text of `setting`, for `[NET]`.
std::string SettingsText(const WorkloadSetting& setting);

// The content's byte at `x`: never 0, so a byte never written tells itself apart.
inline std::uint8_t ContentByte(std::uint64_t x) { return static_cast<std::uint8_t>(((x * 2654435761u) >> 13) | 1); }

// What became of each byte of the content, as the answers of the exports say.
enum class ByteState : std::uint8_t {
  NEVER,      // no write counted it
  CLAIMED,    // a write counted it; no flush has answered 0 since
  CONFIRMED,  // a write counted it and a later flush answered 0
};

struct WorkloadResult {
  bool opened = false;               // the write handle opened (at most two tries)
  bool gaveUp = false;               // an error came back after the host's retry too
  int errors = 0;                    // answers other than 0 from writes and flushes
  std::vector<std::string> history;  // every call with its answer
  std::vector<ByteState> state;
  // For each byte, the number of errors seen when it was last counted; a byte lost
  // while no error came back after it must be named in the error log.
  std::vector<int> errorsAtClaim;
  // Bytes that a read answered 0 for but that differ from the files on disk are found
  // by the checks; here is what the reads saw.
  struct Read {
    std::uint64_t at;
    std::uint32_t code;
    std::vector<std::uint8_t> bytes;  // the `done` bytes
  };
  std::vector<Read> reads;
  bool readerOpened = false;
  bool readsFailed = false;  // a read failed twice
};

// One content in its own h and p folders below `base`\`name`.
class WorkloadContent {
 public:
  WorkloadContent(const TempFolder& base, const std::u16string& name, std::uint32_t tag);

  const std::vector<PieceSpec>& pieces() const { return pieces_; }
  std::uint64_t total() const { return total_; }
  const OV_ContentId& id() const { return id_; }
  std::vector<std::uint8_t> Image() const { return image_; }
  // Relative (to the base folder) path of a piece file and of the one-file form.
  std::u16string PiecePath(const PieceSpec& piece) const;
  std::u16string SingleFilePath() const;
  const std::u16string& folder() const { return name_; }

 private:
  std::u16string name_;
  std::vector<PieceSpec> pieces_;
  std::uint64_t total_ = 0;
  OV_ContentId id_{};
  std::vector<std::uint8_t> image_;
};

// Called before every export the host calls, with a short description of the call.
using WorkloadProbe = void (*)(void* context, const std::string& call);

// Called before every export the host calls, with the answers and byte states so far.
using WorkloadWatch = void (*)(void* context, const WorkloadResult& soFar);

// Runs the script on `content`; `probe` (may be null) sees every call before it is made,
// and so does `watch` (may be null), with what the host knows at that moment.
WorkloadResult RunWorkload(const WorkloadContent& content, bool singleFile, WorkloadProbe probe = nullptr,
                           void* probeContext = nullptr, WorkloadWatch watch = nullptr, void* watchContext = nullptr);

// The bytes on disk for the content: for each content byte what the files hold there,
// 0 where no file holds it.
std::vector<std::uint8_t> BytesOnDisk(const TempFolder& base, const WorkloadContent& content, bool singleFile);

// Judges a run against the files (faults cleared first). `logText` is what the error
// log gained during the run; a lost byte must be named there by its piece's file name
// (or the one-file form's). `transient`: the fault hit once and then went away, and
// not during the close, so everything must be on disk and read back. `logMayFail`: the
// memory never came back, so the log has no memory for its line, and a byte that no
// flush confirmed may be gone when the close (which answers nothing) could not write
// it; confirmed bytes must still all be there. Empty when all is well, else what is
// wrong.
std::string JudgeRun(const WorkloadContent& content, const WorkloadResult& result, bool singleFile,
                     const std::vector<std::uint8_t>& disk, const std::string& logText, bool transient,
                     bool logMayFail = false);

}  // namespace orvane::test
