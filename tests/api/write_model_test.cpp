// Random write patterns through the entry points, held against a plain copy of the
// content (write_model.h): sequential runs, segments in random order, rewrites, writes
// into and past cached bytes, sizes from 1 byte to several MiB, flushes and reopens,
// with and without the pool and through each of the three write-out routines. Every
// result and count must be the one foretold, and every read between the operations,
// through the writing handle, must answer as a plain file given the same writes; after
// a full flush and after close every byte taken must be in the files, and after close
// it must read back through a new handle. Seeds are fixed; a failure prints its seed,
// layout and operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/open_handle.h"
#include "api/startup.h"
#include "cache/block_cache.h"
#include "config/settings.h"
#include "description/content_id.h"
#include "os/os.h"
#include "registry/completion_port.h"
#include "settings_fixture.h"
#include "support/description_builder.h"
#include "support/plain_file.h"
#include "support/temp_folder.h"
#include "support/test_os.h"
#include "write_model.h"

namespace orvane {
namespace {

using test::ModelSpan;
using test::WriteModel;

constexpr std::uint32_t MIB = 1u << 20;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint32_t READ_WRITE = OV_GENERIC_READ | OV_GENERIC_WRITE;

struct Setting {
  const char* name;
  int blockcache;        // 0: no pool
  unsigned writeflags;   // bit 1: unbuffered big files
  unsigned smallKiB;     // pieces up to this size are written whole by the completion thread
  std::uint32_t ioUnit;  // non-zero: the p folder's unbuffered unit (and its drive's sector)
  bool singleFile;
  int sparse;
};

// A fraction in [0, 1), in steps of 1/10000, from one draw: sizes spread evenly on a log scale.
double Fraction(std::uint64_t draw) { return static_cast<double>(draw % 10000) / 10000.0; }

// ---- the content and its description ------------------------------------------------

struct Layout {
  std::vector<test::PieceSpec> pieces;
  std::vector<test::RecordSpec> records;
  bool allPending;
  std::uint64_t total;
};

// Pieces of many sizes: some at most a few KiB (written whole, some below a cluster),
// some above the small-file size, one above 16 MiB when `large`. Records of random sizes
// from 1 byte to 3.5 MiB that rarely meet a piece boundary, all with nothing present.
Layout MakeLayout(std::mt19937_64& random, bool large, bool allPending) {
  Layout layout;
  struct P {
    const char* name;
    std::uint64_t size;
    const char* folder;
  };
  std::vector<P> pieces = {
      {"s0.bin", 5000, ""},   {"one.bin", 1, "a"},     {"s1.bin", 3000, "a"},     {"s2.bin", 16384, "a\\b"},
      {"m0.bin", 100000, ""}, {"m1.bin", 300007, "a"}, {"m2.bin", MIB + 123, ""}, {"m3.bin", 3ull * MIB + 5, "a\\b"},
      {"t.bin", 777, ""}};
  if (large) pieces.insert(pieces.begin() + 7, P{"big.bin", 17ull * MIB + 11, "a"});
  std::uint64_t at = 0;
  for (const P& p : pieces) {
    layout.pieces.push_back({p.name, at, p.size, p.folder});
    at += p.size;
  }
  layout.total = at;
  layout.allPending = allPending;
  std::uint64_t start = 0;
  while (start < layout.total) {
    std::uint64_t size;
    const std::uint64_t kind = random() % 20;
    if (kind < 3) {
      size = 1 + random() % 4096;
    } else if (kind < 5) {
      size = 2 * MIB + random() % (3 * MIB / 2);  // beyond the pool's largest run
    } else if (kind == 5) {
      size = 2 * MIB;
    } else {
      size = static_cast<std::uint64_t>(std::exp(std::log(4096.0) + Fraction(random()) * std::log(512.0)));
    }
    size = std::min(size, layout.total - start);
    layout.records.push_back({start, static_cast<std::uint32_t>(size), 0});
    start += size;
  }
  return layout;
}

test::ModelLayout ModelLayoutOf(const Layout& layout) {
  test::ModelLayout model;
  for (const auto& p : layout.pieces) model.pieces.push_back({p.start, p.size});
  for (const auto& r : layout.records) model.segments.push_back({r.start, r.size});
  model.total = layout.total;
  return model;
}

std::string DescribeLayout(const Layout& layout) {
  std::ostringstream text;
  text << (layout.allPending ? "allPending" : "present lengths 0") << "; pieces:";
  for (const auto& p : layout.pieces) text << " " << p.name << "@" << p.start << "+" << p.size;
  text << "\nrecords:";
  for (const auto& r : layout.records) text << " " << r.start << "+" << r.size;
  return text.str();
}

// ---- the operations ------------------------------------------------------------------

enum class OpKind { WRITE, FLUSH, FLUSH_RANGE, REOPEN };

struct Op {
  OpKind kind;
  std::uint64_t position = 0;  // write: where; flush range: the end
  std::uint32_t count = 0;
  bool seek = false;  // set the pointer first (else the write goes on where the last ended)
};

std::string Describe(const Op& op) {
  std::ostringstream text;
  switch (op.kind) {
    case OpKind::WRITE: text << "write " << op.count << " at " << op.position << (op.seek ? " (seek)" : ""); break;
    case OpKind::FLUSH: text << "flush"; break;
    case OpKind::FLUSH_RANGE: text << "flush range to " << op.position; break;
    case OpKind::REOPEN: text << "close and open again"; break;
  }
  return text.str();
}

// Host bytes of one write, never 0, so a byte never written tells itself apart.
void FillBytes(std::uint64_t seed, std::size_t op, std::vector<std::uint8_t>& bytes) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + op * 0xBF58476D1CE4E5B9ull + 1;
  std::uint8_t* out = bytes.data();
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::uint64_t word = x | 0x0101010101010101ull;
    std::memcpy(out + i, &word, std::min<std::size_t>(8, n - i));
  }
}

bool AllZero(const char* bytes, std::size_t n) {
  return n == 0 || (bytes[0] == 0 && !std::memcmp(bytes, bytes + 1, n - 1));
}

// Picks the next operation from what the model knows: where the handle stands, which
// segments hold cached bytes, what has been written.
class OpChooser {
 public:
  OpChooser(std::mt19937_64& random, const WriteModel& model) : random_(random), model_(model) {}

  Op Next(std::uint64_t cursor, const std::vector<ModelSpan>& cached) {
    const std::uint64_t roll = Below(100);
    if (roll < 3) return {OpKind::FLUSH};
    if (roll < 6) return {OpKind::FLUSH_RANGE, FlushEnd(cached)};
    if (roll < 8) return {OpKind::REOPEN};
    Op op{OpKind::WRITE};
    op.position = Position(cursor, cached);
    op.seek = op.position != cursor;
    op.count = Count(op.position);
    return op;
  }

 private:
  const test::ModelLayout& layout() const { return model_.layout(); }
  std::uint64_t Below(std::uint64_t n) { return n ? random_() % n : 0; }
  // An index into a list of `n` items (below n, so it fits the list's size type).
  std::size_t AnyIndex(std::size_t n) { return static_cast<std::size_t>(Below(n)); }
  const ModelSpan& AnySegment() { return layout().segments[AnyIndex(layout().segments.size())]; }
  const ModelSpan& Holding(const std::vector<ModelSpan>& spans, std::uint64_t x) {
    auto it = std::upper_bound(spans.begin(), spans.end(), x,
                               [](std::uint64_t v, const ModelSpan& s) { return v < s.start; });
    return *(it - 1);
  }

  std::uint64_t FlushEnd(const std::vector<ModelSpan>& cached) {
    if (!cached.empty() && Below(3) != 0) {
      const ModelSpan& range = cached[AnyIndex(cached.size())];
      return range.start + 1 + Below(range.size + 2);  // inside the range, at its end, or just past it
    }
    return Below(layout().total + 1);
  }

  std::uint64_t Position(std::uint64_t cursor, const std::vector<ModelSpan>& cached) {
    const std::uint64_t total = layout().total;
    const std::uint64_t roll = Below(100);
    if (roll < 45 && cursor < total) return cursor;  // sequential
    if (roll < 60) return AnySegment().start;        // segments in random order
    if (roll < 68) {
      const ModelSpan& s = AnySegment();
      return s.start + Below(s.size);
    }
    if (roll < 80 && !cached.empty()) {
      // Into the cached bytes, at their end, or one or two bytes past it (a gap).
      const ModelSpan& range = cached[AnyIndex(cached.size())];
      return std::min(total - 1, range.start + Below(range.size + 3));
    }
    if (roll < 88) {
      // Rewrites: somewhere already written, or just before it.
      for (int tries = 0; tries < 8; ++tries) {
        std::uint64_t x = Below(total);
        if (model_.Written(x)) return x - std::min<std::uint64_t>(x, Below(3) == 0 ? Below(5000) : 0);
      }
    }
    if (roll < 94) {
      const ModelSpan& piece = layout().pieces[AnyIndex(layout().pieces.size())];
      return Below(2) ? piece.start : piece.start + piece.size - std::min<std::uint64_t>(piece.size, 1 + Below(16));
    }
    return Below(total);
  }

  std::uint32_t Count(std::uint64_t p) {
    const std::uint64_t room = layout().total - p;
    std::uint64_t n;
    const std::uint64_t roll = Below(100);
    auto near = [&](std::uint64_t end) { return end - p + Below(3) - 1; };  // one short, exact, one past
    if (roll < 15) {
      n = near(Holding(layout().segments, p).End());
    } else if (roll < 30) {
      n = near(Holding(layout().pieces, p).End());
    } else if (roll < 40) {
      n = 1 + Below(16);
    } else if (roll < 45) {
      n = 1 + Below(5 * MIB);
    } else {
      n = static_cast<std::uint64_t>(std::exp(Fraction(random_()) * std::log(6.0 * MIB)));
    }
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min(n, room)));
  }

  std::mt19937_64& random_;
  const WriteModel& model_;
};

// ---- the test ------------------------------------------------------------------------

using WriteModelFixture = test::SettingsFixture;
using WriteModelReadBack = WriteModelFixture;

class WriteModelTest : public WriteModelFixture, public ::testing::WithParamInterface<Setting> {
 protected:
  void SetUp() override {
    const Setting& s = GetParam();
    if (s.ioUnit != 0) UseIoUnit(s.ioUnit);
    std::ostringstream net;
    net << "blockcache=" << s.blockcache << "\r\nwriteflags=" << s.writeflags << "\r\nsmallsize=" << s.smallKiB
        << "\r\nsparse=" << s.sparse << "\r\n";
    WriteSettings(net.str());
  }

  void RunSeed(std::uint64_t seed, int operations, bool large);
};

ContentId IdOf(std::uint64_t seed, const char* setting) {
  ContentId id{};
  std::memcpy(id.bytes, &seed, sizeof seed);
  id.bytes[8] = 0x3D;
  for (std::size_t i = 0; setting[i]; ++i) id.bytes[9 + i % 7] ^= static_cast<std::uint8_t>(setting[i] + i);
  return id;
}

// One run of operations on one content; stops at the first wrong answer.
class Scenario {
 public:
  Scenario(const Setting& setting, const test::TempFolder& folder, std::uint64_t seed, bool large)
      : setting_(setting),
        folder_(folder),
        seed_(seed),
        random_(seed),
        layout_(MakeLayout(random_, large, seed % 2 == 0)),
        model_(ModelLayoutOf(layout_), !setting.singleFile, setting.blockcache != 0),
        id_(IdOf(seed, setting.name)),
        p_(u"p" + test::Widen(std::to_string(seed))),
        plain_(folder.Child(u"plain" + test::Widen(std::to_string(seed)) + u".bin"), layout_.total),
        reads_(seed ^ 0x5EAD5EADu),
        // Piece files that exist at their full size from the start make every byte of
        // the content readable, so reads may go anywhere; otherwise they keep to bytes
        // written. The one-file form is made at its full size.
        prefilled_(!setting.singleFile && (seed / 2) % 2 == 0) {
    // Each run its own folders, so no file of an earlier run can pass for this one's.
    folder.MakeFolder(p_);
    if (prefilled_)
      for (const auto& piece : layout_.pieces)
        folder.WriteFile(PiecePath(piece), std::string(static_cast<std::size_t>(piece.size), '\0'));
    test::DescriptionBuilder builder(folder.Child(u"h" + test::Widen(std::to_string(seed))), folder.Child(p_));
    for (const auto& p : layout_.pieces) builder.AddPiece(p);
    for (const auto& r : layout_.records) builder.AddRecord(r);
    builder.AllPending(layout_.allPending);
    image_ = builder.Image();
  }
  ~Scenario() {
    if (handle_ != BAD) ApiClose(handle_);
    ApiDelete(&id_);
  }

  // Empty when every answer was the foretold one, else what went wrong and the history.
  std::string Run(int operations) {
    if (!Open()) return Failure("the write handle did not open");
    OpChooser chooser(random_, model_);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < operations; ++i) {
      const Op op = chooser.Next(cursor_, model_.CachedBytes());
      history_.push_back(Describe(op));
      ops_.push_back(op);
      std::string wrong = Apply(op, static_cast<std::size_t>(i), bytes);
      // Reads between the operations, from their own random numbers, so the operations
      // stay those of the seed.
      if (wrong.empty() && reads_() % 3 == 0) wrong = ReadAsAPlainFile();
      if (!wrong.empty()) return Failure(wrong);
      // Every range the model keeps must be one the pool can give, or the foretelling is off.
      if (model_.CachedBlocks() + (MAX_RUN_BLOCKS - 1) * (model_.CachedRanges() + 4) > POOL_BLOCKS)
        return Failure("the operations could fill the pool; the model cannot foretell that");
    }
    ApiClose(handle_);
    handle_ = BAD;
    history_.push_back("close");
    if (std::string wrong = CheckFiles(); !wrong.empty()) return Failure(wrong);
    if (std::string wrong = CheckReadBack(); !wrong.empty()) return Failure(wrong);
    return {};
  }

 private:
  bool Open() {
    std::vector<std::uint8_t> image = image_;
    handle_ = ApiOpen(&id_, READ_WRITE | (setting_.singleFile ? OV_OPEN_SINGLE_FILE : 0), image.data());
    cursor_ = 0;
    return handle_ != BAD;
  }

  std::string Apply(const Op& op, std::size_t index, std::vector<std::uint8_t>& bytes) {
    std::ostringstream wrong;
    switch (op.kind) {
      case OpKind::WRITE: {
        if (op.seek && ApiSetPointer(handle_, static_cast<std::uint32_t>(op.position),
                                     static_cast<std::int32_t>(op.position >> 32)) != 0)
          return "set pointer failed";
        bytes.resize(op.count);
        FillBytes(seed_, index, bytes);
        const test::ModelWriteResult expected = model_.Write(op.position, bytes.data(), op.count);
        std::uint32_t done = 0xDEADBEEF;
        const std::uint32_t code = ApiWrite(handle_, bytes.data(), op.count, &done);
        history_.back() += " -> " + std::to_string(code) + "/" + std::to_string(done);
        if (code != expected.code || done != expected.taken)
          wrong << "write answered " << code << " with " << done << " bytes taken; expected " << expected.code
                << " with " << expected.taken;
        cursor_ = op.position + done;
        plain_.Write(op.position, bytes.data(), done);
        break;
      }
      case OpKind::FLUSH: {
        const std::uint32_t code = ApiFlush(handle_);
        model_.FlushAll();
        if (code != 0)
          wrong << "flush answered " << code;
        else
          return CheckFiles();  // every byte taken so far is out
        break;
      }
      case OpKind::FLUSH_RANGE: {
        const std::uint32_t code = ApiFlushRange(handle_, op.position);
        model_.FlushRange(op.position);
        if (code != 0) wrong << "flush range answered " << code;
        break;
      }
      case OpKind::REOPEN:
        ApiClose(handle_);
        model_.FlushAll();
        if (!Open())
          wrong << "the write handle did not open again";
        else
          return CheckFiles();  // the close wrote everything out
        break;
    }
    return wrong.str();
  }

  // A read through the writing handle must answer as the plain file given the same
  // writes; the handle then goes back to where the writes go on.
  std::string ReadAsAPlainFile() {
    const std::uint64_t total = layout_.total;
    std::uint64_t at = reads_() % total;
    std::uint64_t room = total - at;
    if (!prefilled_ && !setting_.singleFile) {
      const std::vector<ModelSpan> runs = model_.WrittenRuns(0, total);
      if (runs.empty()) return {};
      const ModelSpan& run = runs[static_cast<std::size_t>(reads_() % runs.size())];
      at = run.start + reads_() % run.size;
      room = run.End() - at;
    }
    const auto wanted =
        static_cast<std::uint64_t>(std::exp(static_cast<double>(reads_() % 10000) / 10000.0 * std::log(2.0 * MIB)));
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, std::max<std::uint64_t>(1, wanted)));
    const std::string read = "read " + std::to_string(n) + " at " + std::to_string(at);
    history_.push_back(read);
    ApiSetPointer(handle_, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32));
    std::string got(n, '\0');
    std::uint32_t done = 0;
    const std::uint32_t code = ApiRead(handle_, &got[0], n, &done);
    ApiSetPointer(handle_, static_cast<std::uint32_t>(cursor_), static_cast<std::int32_t>(cursor_ >> 32));
    got.resize(done);
    const std::string want = plain_.Read(at, n);
    if (!plain_.ok()) return "the plain file failed";
    if (code != 0 || done != want.size())
      return read + " answered " + std::to_string(code) + " with " + std::to_string(done);
    if (got == want) return {};
    std::size_t x = 0;
    while (got[x] == want[x]) ++x;
    return read + ": byte " + std::to_string(static_cast<std::uint8_t>(got[x])) + " at " + std::to_string(at + x) +
           ", the plain file has " + std::to_string(static_cast<std::uint8_t>(want[x])) + Origin(got.substr(x, 16));
  }

  // Compares one file with the model's bytes from `contentStart`; a byte never written
  // must be 0 where the file holds it, and so must anything past `size`.
  std::string CompareFile(const std::u16string& relative, std::uint64_t contentStart, std::uint64_t size) const {
    const std::string file = folder_.ReadFile(relative);
    const auto& content = model_.content();
    if (FileMatches(file, contentStart, size)) return {};
    // Byte by byte, for the first difference.
    for (std::uint64_t x = 0; x < std::max<std::uint64_t>(size, file.size()); ++x) {
      const bool inFile = x < file.size();
      const auto got = inFile ? static_cast<std::uint8_t>(file[static_cast<std::size_t>(x)]) : 0;
      if (x < size && model_.Written(contentStart + x)) {
        const std::uint8_t want = content[static_cast<std::size_t>(contentStart + x)];
        if (!inFile || got != want) {
          std::ostringstream text;
          text << test::Narrow(relative) << " (" << file.size() << " bytes) at " << x << " (content "
               << contentStart + x << "): " << (inFile ? "byte " + std::to_string(got) : std::string("missing"))
               << ", expected " << int(want);
          return text.str();
        }
      } else if (inFile && got != 0) {
        std::ostringstream text;
        text << test::Narrow(relative) << " at " << x << " (content " << contentStart + x << "): byte " << int(got)
             << " where nothing was written" << Origin(file.substr(static_cast<std::size_t>(x), 16)) << "; around it"
             << " (file/model, -1 never written):";
        for (std::uint64_t y = x >= 4 ? x - 4 : 0; y < x + 12 && y < file.size(); ++y)
          text << " " << int(static_cast<std::uint8_t>(file[static_cast<std::size_t>(y)])) << "/"
               << (y < size && model_.Written(contentStart + y)
                       ? int(content[static_cast<std::size_t>(contentStart + y)])
                       : -1);
        return text.str();
      }
    }
    return {};
  }

  bool FileMatches(const std::string& file, std::uint64_t contentStart, std::uint64_t size) const {
    std::size_t x = 0;  // file offset checked up to
    for (const ModelSpan& run : model_.WrittenRuns(contentStart, contentStart + size)) {
      const auto from = static_cast<std::size_t>(run.start - contentStart), n = static_cast<std::size_t>(run.size);
      if (file.size() < from + n || !AllZero(file.data() + x, from - x) ||
          std::memcmp(file.data() + from, model_.content().data() + run.start, n) != 0)
        return false;
      x = from + n;
    }
    return x >= file.size() || AllZero(file.data() + x, file.size() - x);
  }

  // Which write's bytes these are, to tell a misplaced write from a stray one.
  std::string Origin(const std::string& found) const {
    if (found.size() < 8) return {};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < ops_.size(); ++i) {
      if (ops_[i].kind != OpKind::WRITE) continue;
      bytes.resize(ops_[i].count);
      FillBytes(seed_, i, bytes);
      auto at = std::search(bytes.begin(), bytes.end(), found.begin(), found.end(),
                            [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
      if (at != bytes.end())
        return " (the bytes of #" + std::to_string(i) + " from its byte " + std::to_string(at - bytes.begin()) +
               ", content " + std::to_string(ops_[i].position + (at - bytes.begin())) + ")";
    }
    return " (bytes of no write)";
  }

  std::u16string PiecePath(const test::PieceSpec& piece) const {
    std::u16string path = p_ + u"\\";
    if (!piece.folder.empty()) path += test::Widen(piece.folder) + u"\\";
    return path + test::Widen(piece.name);
  }

  std::string CheckFiles() const {
    const std::u16string single = p_ + u"\\" + ContentIdText(id_) + u".ppft";
    if (setting_.singleFile) {
      for (const auto& piece : layout_.pieces)
        if (folder_.Exists(PiecePath(piece))) return "one-file mode made " + test::Narrow(PiecePath(piece));
      return CompareFile(single, 0, layout_.total);
    }
    if (folder_.Exists(single)) return "the one-file form was made";
    for (const auto& piece : layout_.pieces)
      if (std::string wrong = CompareFile(PiecePath(piece), piece.start, piece.size); !wrong.empty()) return wrong;
    return {};
  }

  // Every run of written bytes, read in reads of random size; within a run each read
  // goes on where the last one ended.
  std::string CheckReadBack() {
    std::vector<std::uint8_t> image = image_;
    const std::uint32_t reader = ApiOpen(&id_, OV_GENERIC_READ, image.data());
    if (reader == BAD) return "the read handle did not open";
    std::mt19937_64 sizes(seed_ ^ 0x5EADu);
    std::string wrong;
    std::vector<std::uint8_t> got;
    for (const ModelSpan& run : model_.WrittenRuns(0, layout_.total)) {
      ApiSetPointer(reader, static_cast<std::uint32_t>(run.start), static_cast<std::int32_t>(run.start >> 32));
      for (std::uint64_t at = run.start; at < run.End() && wrong.empty();) {
        const auto wanted = static_cast<std::uint64_t>(std::exp(Fraction(sizes()) * std::log(4.0 * MIB)));
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(run.End() - at, std::max<std::uint64_t>(1, wanted)));
        got.assign(n, 0);
        std::uint32_t done = 0;
        const std::uint32_t code = ApiRead(reader, got.data(), n, &done);
        const std::string read = "reading " + std::to_string(n) + " at " + std::to_string(at);
        if (code != 0 || done != n) {
          wrong = read + " answered " + std::to_string(code) + " with " + std::to_string(done);
        } else if (std::memcmp(got.data(), model_.content().data() + at, n) != 0) {
          std::size_t x = 0;
          while (got[x] == model_.content()[static_cast<std::size_t>(at + x)]) ++x;
          wrong = read + ": byte " + std::to_string(got[x]) + " at " + std::to_string(at + x) + ", expected " +
                  std::to_string(model_.content()[static_cast<std::size_t>(at + x)]);
        }
        at += n;
      }
      if (!wrong.empty()) break;
    }
    ApiClose(reader);
    return wrong;
  }

  std::string Failure(const std::string& what) const {
    std::ostringstream text;
    text << setting_.name << ", seed " << seed_ << ": " << what << "\n"
         << model_.Describe() << "\n"
         << DescribeLayout(layout_) << "\noperations:";
    for (std::size_t i = 0; i < history_.size(); ++i) text << "\n  #" << i << " " << history_[i];
    return text.str();
  }

  const Setting& setting_;
  const test::TempFolder& folder_;
  std::uint64_t seed_;
  std::mt19937_64 random_;
  Layout layout_;
  WriteModel model_;
  ContentId id_;
  std::u16string p_;  // the p folder, relative to the test's folder
  test::PlainFile plain_;
  std::mt19937_64 reads_;
  bool prefilled_;
  std::vector<std::uint8_t> image_;
  std::uint32_t handle_ = BAD;
  std::uint64_t cursor_ = 0;
  std::vector<std::string> history_;
  std::vector<Op> ops_;
};

void WriteModelTest::RunSeed(std::uint64_t seed, int operations, bool large) {
  const Setting& s = GetParam();
  os.faults.ResetCounts();
  {
    Scenario scenario(s, folder, seed, large);
    const std::string failure = scenario.Run(operations);
    EXPECT_TRUE(failure.empty()) << failure;
  }
  // The setting reached the routine it is named after: the one-file form and the
  // unbuffered parts are written with positioned writes, the overlapped routine never.
  const int positioned = os.faults.Calls(test::OsCall::WriteAt);
  if (s.singleFile) {
    EXPECT_EQ(os.faults.Calls(test::OsCall::WriteOverlapped), 0) << "seed " << seed;
    EXPECT_GT(positioned, 0) << "seed " << seed;
  } else if (s.ioUnit != 0) {
    EXPECT_GT(positioned, 0) << "seed " << seed;
  } else {
    EXPECT_EQ(positioned, 0) << "seed " << seed;
  }
}

TEST_P(WriteModelTest, RandomWritesLandAsTheModelSays) {
  for (std::uint64_t seed : {11, 12, 13}) RunSeed(seed, 100, false);
}

TEST_P(WriteModelTest, RandomWritesWithAPieceAbove16MiB) { RunSeed(22, 100, true); }

// Once a read has started inside one piece and gone on into the next, the handle must
// still open the p folder's file of a piece that a read does not take whole: in the next
// piece of the same read, and in a later read. (The random runs above found both.)
TEST_F(WriteModelReadBack, AReadFromInsideOnePieceOnIntoTheNext) {
  folder.MakeFolder(u"p");
  const std::vector<std::uint8_t> image =
      test::DescriptionBuilder(folder.Child(u"h"), folder.Child(u"p")).AddPieces(3, 10000).AllPending().Image();
  ContentId id = IdOf(1, "read back");
  std::vector<std::uint8_t> bytes(30000);
  FillBytes(1, 0, bytes);

  std::vector<std::uint8_t> copy = image;
  std::uint32_t h = ApiOpen(&id, READ_WRITE, copy.data());
  ASSERT_NE(h, BAD);
  std::uint32_t done = 0;
  EXPECT_EQ(ApiWrite(h, bytes.data(), 30000, &done), 0u);
  EXPECT_EQ(done, 30000u);
  ApiClose(h);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(folder.ReadFile(u"p\\p" + test::Widen(std::to_string(i)) + u".bin"),
              std::string(bytes.begin() + 10000 * i, bytes.begin() + 10000 * (i + 1)));

  struct Read {
    std::uint32_t at, count;
  };
  const std::vector<std::vector<Read>> cases = {
      {{5000, 10000}},              // ends inside the second piece
      {{5000, 15000}, {20000, 2}},  // ends where the second piece ends; then a part of the third
  };
  for (const auto& reads : cases) {
    copy = image;
    h = ApiOpen(&id, OV_GENERIC_READ, copy.data());
    ASSERT_NE(h, BAD);
    for (const Read& read : reads) {
      SCOPED_TRACE(std::to_string(read.count) + " at " + std::to_string(read.at));
      std::vector<std::uint8_t> got(read.count);
      ASSERT_EQ(ApiSetPointer(h, read.at, 0), 0u);
      EXPECT_EQ(ApiRead(h, got.data(), read.count, &done), 0u);
      EXPECT_EQ(done, read.count);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + read.at));
    }
    ApiClose(h);
  }
  ApiDelete(&id);
}

INSTANTIATE_TEST_SUITE_P(WriteModel, WriteModelTest,
                         ::testing::Values(Setting{"OverlappedWithPool", 256, 5, 64, 0, false, 0},
                                           Setting{"OverlappedWithoutPool", 0, 0, 128, 0, false, 0},
                                           Setting{"Unbuffered4096WithPool", 256, 7, 64, 4096, false, 2},
                                           Setting{"Unbuffered512WithoutPool", 0, 2, 128, 512, false, 0},
                                           Setting{"Unbuffered512WithPool", 256, 3, 8, 512, false, 0},
                                           Setting{"SingleFileWithPool", 256, 5, 64, 0, true, 0},
                                           Setting{"SingleFileWithoutPool", 0, 0, 64, 0, true, 0}),
                         [](const ::testing::TestParamInfo<Setting>& item) { return std::string(item.param.name); });

}  // namespace
}  // namespace orvane
