/*
 * Gives a host's reads, writes and syncs two interchangeable forms: PlainSide works on one
 * ordinary file, ModuleSide on a content opened through the module's API. MakeHostFiles has to run
 * first, because neither PlainSide constructor creates its file. Transfers take an explicit
 * position and succeed only when the full length was moved. FillPage supplies repeatable page
 * contents.
 */
#include "host_sides.h"

#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "api/api.h"

namespace orvane::bench {

namespace {

constexpr std::uint32_t READ_WRITE = 0xC0000000u;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;

}  // namespace

// Fills PAGE_BYTES bytes with a xorshift sequence seeded from `i` and `round`, so the same pair
// always gives the same page. The + 1 matters for page 0 of round 0: a seed of 0 would stay 0
// through every shift, while 1 yields 0x40822041 as its first value.
void FillPage(std::uint8_t* out, std::uint64_t i, unsigned round) {
  std::uint64_t x = i * 0x9E3779B97F4A7C15ull + round * 0xBF58476D1CE4E5B9ull + 1;
  for (std::uint32_t k = 0; k < PAGE_BYTES; k += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out + k, &x, 8);
  }
}

bool MakeHostFiles(const HostContent& content, const fs::path& plain) {
  constexpr std::uint32_t MIB = 1024 * 1024;
  OsLayer& os = PlatformOs();
  std::vector<std::uint8_t> zeros(MIB);
  auto fill = [&](const fs::path& path, std::uint64_t size) {
    OsHandle file;
    if (os.OpenFile(ModulePath(path), READ_WRITE, fileopen::SHARE_ALL, fileopen::CREATE_ALWAYS,
                    fileopen::ATTRIBUTE_ARCHIVE, &file) != 0)
      return false;
    bool ok = true;
    // Zeros are really written, not just a length set, in steps of 1 MiB with a shorter last one:
    // 2.5 MiB takes writes of 1, 1 and 0.5 MiB. A short write stops the loop and fails the file.
    for (std::uint64_t at = 0; at < size && ok; at += MIB) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(MIB, size - at));
      std::uint32_t done = 0;
      ok = os.WriteAt(file, at, zeros.data(), n, &done) == 0 && done == n;
    }
    os.CloseHandle(file);
    return ok;
  };
  fs::create_directories(content.folder);
  for (const Piece& piece : content.pieces) {
    if (!piece.folder.empty()) fs::create_directories(content.folder / piece.folder);
    if (!fill(PiecePath(content.folder, piece), piece.size)) return false;
  }
  return fill(plain, content.total);
}

#ifdef _WIN32
PlainSide::PlainSide(const fs::path& path, std::uint32_t flags) {
  if (PlatformOs().OpenFile(ModulePath(path), READ_WRITE, fileopen::SHARE_ALL, fileopen::OPEN_EXISTING,
                            fileopen::ATTRIBUTE_ARCHIVE | flags, &file_) != 0)
    file_ = OS_INVALID_HANDLE;
}

PlainSide::~PlainSide() {
  if (ok()) PlatformOs().CloseHandle(file_);
}

bool PlainSide::ok() const { return IsValidHandle(file_); }

bool PlainSide::Write(std::uint64_t at, const std::uint8_t* data, std::uint32_t n) {
  std::uint32_t done = 0;
  return PlatformOs().WriteAt(file_, at, data, n, &done) == 0 && done == n;
}

bool PlainSide::Read(std::uint64_t at, std::uint8_t* into, std::uint32_t n) {
  std::uint32_t done = 0;
  return PlatformOs().ReadAt(file_, at, into, n, &done) == 0 && done == n;
}

bool PlainSide::Sync() { return PlatformOs().SyncFile(file_) == 0; }
#else
PlainSide::PlainSide(const fs::path& path, std::uint32_t flags) {
  // With write-through, O_DSYNC makes each pwrite return only after its data has reached the
  // storage, so no separate Sync is needed per write.
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (flags & fileopen::FLAG_WRITE_THROUGH ? O_DSYNC : 0));
}

PlainSide::~PlainSide() {
  if (ok()) ::close(fd_);
}

bool PlainSide::ok() const { return fd_ >= 0; }

bool PlainSide::Write(std::uint64_t at, const std::uint8_t* data, std::uint32_t n) {
  return ::pwrite(fd_, data, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

bool PlainSide::Read(std::uint64_t at, std::uint8_t* into, std::uint32_t n) {
  return ::pread(fd_, into, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

bool PlainSide::Sync() { return ::fdatasync(fd_) == 0; }
#endif

ModuleSide::ModuleSide(const HostContent& content) {
  // A copy per open leaves content.image unchanged, so the same HostContent can be opened again
  // from its initial state.
  std::vector<std::uint8_t> image = content.image;  // the open writes into its image
  id_ = FreshId();
  handle_ = ApiOpen(&id_, READ_WRITE, image.data());
}

ModuleSide::~ModuleSide() {
  if (ok()) ApiClose(handle_);
  // Goes by id and not by handle, so it also runs after Close or a failed open.
  ApiDelete(&id_);
}

bool ModuleSide::Write(std::uint64_t at, const std::uint8_t* data, std::uint32_t n) {
  std::uint32_t done = 0;
  // The API takes the position in two halves: 0x100001000 becomes low 0x1000 and high 1. The
  // handle holds the position between the two calls, so nothing else may move it in between.
  ApiSetPointer(handle_, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32));
  return ApiWrite(handle_, data, n, &done) == 0 && done == n;
}

bool ModuleSide::Read(std::uint64_t at, std::uint8_t* into, std::uint32_t n) {
  std::uint32_t done = 0;
  ApiSetPointer(handle_, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32));
  return ApiRead(handle_, into, n, &done) == 0 && done == n;
}

bool ModuleSide::Flush() { return ApiFlush(handle_) == 0; }

bool ModuleSide::FlushRange(std::uint64_t end) { return ApiFlushRange(handle_, end) == 0; }

bool ModuleSide::Close() {
  // Flushed separately because its result is what the caller gets; the handle is closed even when
  // the flush fails.
  const bool flushed = Flush();
  ApiClose(handle_);
  handle_ = BAD;
  return flushed;
}

}  // namespace orvane::bench
