/*
 * Wraps the XXH3 state behind an opaque pointer and cuts a byte stream into pieces, so that one
 * hasher yields a checksum for each. PieceStream resets the hasher at a piece's first byte, adds
 * to it over as many Feed calls as the piece spans, and queues the digest for TakeFinished at its
 * last byte. StampOf stands apart: it asks the system for size and times and reads no content.
 */
#include "piece_hashing.h"

#include <algorithm>
#include <filesystem>

// Header-only, here alone: the cross build has no library of it, and inline the hash
// runs at the speed of the library's own build.
#define XXH_INLINE_ALL
#include <xxhash.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace orvane_tool {

namespace {

XXH3_state_t* State(void* state) { return static_cast<XXH3_state_t*>(state); }

}  // namespace

PieceHasher::PieceHasher() : state_(XXH3_createState()) { Reset(); }

PieceHasher::~PieceHasher() { XXH3_freeState(State(state_)); }

void PieceHasher::Reset() { XXH3_128bits_reset(State(state_)); }

void PieceHasher::Update(const void* data, std::size_t size) { XXH3_128bits_update(State(state_), data, size); }

Checksum128 PieceHasher::Digest() const {
  const XXH128_hash_t hash = XXH3_128bits_digest(State(state_));
  return Checksum128{hash.low64, hash.high64};
}

// With pieces [0, 100) and [100, 300), Feed(0, data, 150) finishes piece 0 and leaves 50 bytes of
// piece 1 in the hasher; Feed(150, data, 150) adds the rest and finishes it.
void PieceStream::Feed(std::uint64_t at, const unsigned char* data, std::size_t size) {
  const std::uint64_t base = at, end = at + size;
  while (next_ < pieces_.size() && at < end) {
    const Span& piece = pieces_[next_];
    const std::uint64_t pieceEnd = piece.start + piece.size;
    if (pieceEnd <= at) {  // a piece the stream began past: never whole
      ++next_;
      hasher_.Reset();
      continue;
    }
    if (piece.start >= end) break;
    // `base` stays at the buffer's start while `at` moves on, so from - base is the offset into
    // `data`.
    const std::uint64_t from = std::max(at, piece.start), to = std::min(end, pieceEnd);
    if (from == piece.start) hasher_.Reset();
    hasher_.Update(data + (from - base), static_cast<std::size_t>(to - from));
    if (to < pieceEnd) break;
    finished_.emplace_back(next_, hasher_.Digest());
    ++next_;
    at = to;
  }
}

std::vector<std::pair<std::size_t, Checksum128>> PieceStream::TakeFinished() {
  std::vector<std::pair<std::size_t, Checksum128>> taken;
  // The swap leaves finished_ empty, so a checksum is handed out once.
  taken.swap(finished_);
  return taken;
}

std::uint64_t CheckOfBytes(const void* data, std::size_t size) { return XXH3_64bits(data, size); }

bool StampOf(const std::string& path, FileStamp* stamp) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(std::filesystem::u8path(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  const std::uint64_t ticks =
      (std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  constexpr std::uint64_t FROM_1601 = 116444736000000000ull;  // 100 ns ticks from 1601 to 1970
  stamp->size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // The subtraction is signed so that a time before 1970 comes out negative; one second after 1970
  // is 10000000 ticks, hence 1000000000 ns.
  stamp->writeTime = (static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(FROM_1601)) * 100;
  // Windows keeps a change time too, but not where a plain query finds it.
  stamp->changeTime = 0;
#else
  struct stat s;
  // stat follows links, so a link to a regular file passes. On failure `stamp` is left as it was.
  if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
  stamp->size = static_cast<std::uint64_t>(s.st_size);
  stamp->writeTime = static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  stamp->changeTime = static_cast<std::int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
#endif
  return true;
}

}  // namespace orvane_tool
