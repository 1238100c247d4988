// Issuing a small whole write: the piece's buffer (the handle's spare when it fits),
// its file opened, the one asynchronous write sent to the completion thread.
#include <cstring>
#include <new>

#include "config/settings.h"
#include "diag/log_client.h"
#include "pieces/handle_pieces.h"
#include "pieces/piece_files.h"
#include "pieces/piece_open_attempts.h"
#include "pieces/piece_paths.h"
#include "pieces/small_write.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"

namespace orvane {

namespace {

// At or above this average piece size small whole files are written buffered.
constexpr std::uint64_t BUFFERED_AVERAGE_PIECE_SIZE = 0x20000;  // 128 KiB

std::uint32_t WriteUnit(const HandlePieces& pieces) {
  if (pieces.settings->writeFlags & WRITE_FLAG_UNBUFFERED_SMALL) return pieces.sectorSize;
  const std::uint64_t count = pieces.entry->pieces.size();
  const std::uint64_t average = count ? UsableLength(*pieces.entry) / count : 0;
  return average >= BUFFERED_AVERAGE_PIECE_SIZE ? 1 : pieces.sectorSize;
}

// Fresh buffers come in whole 64 KiB steps, so a spare fits the next piece of about the same size.
constexpr std::size_t BUFFER_STEP = 0x10000;

// The handle's spare buffer when it is large enough, else a fresh one. Either way the
// bytes from `length` up to `size` are zero, as unbuffered rounding needs.
std::uint32_t AllocateBuffer(SmallWriteJob& job, std::size_t size, std::size_t length) {
  if (job.tracker) {
    std::size_t capacity = 0;
    if (void* spare = job.tracker->TakeSpareBuffer(size, &capacity)) {
      std::memset(static_cast<std::uint8_t*>(spare) + length, 0, size - length);
      job.buffer = spare;
      job.bufferSize = capacity;
      return 0;
    }
  }
  OsLayer& os = Os();
  size = (size + BUFFER_STEP - 1) / BUFFER_STEP * BUFFER_STEP;
  void* address = nullptr;
  if (os.ReserveMemory(size, &address) != 0) return err::NOT_ENOUGH_MEMORY;
  if (os.CommitMemory(address, size) != 0) {
    os.ReleaseMemory(address, size);
    return err::NOT_ENOUGH_MEMORY;
  }
  job.buffer = address;
  job.bufferSize = size;
  return 0;
}

void CloseJobFiles(SmallWriteJob& job) {
  if (IsValidHandle(job.trimFile)) Os().CloseHandle(job.trimFile);
  if (IsValidHandle(job.file)) Os().CloseHandle(job.file);
  job.trimFile = 0;
  job.file = 0;
}

// A job that never reached the completion thread.
void DiscardJob(SmallWriteJob* job) {
  CloseJobFiles(*job);
  if (job->buffer) Os().ReleaseMemory(job->buffer, job->bufferSize);
  delete job;
}

// A job whose write failed at once after it took the write slot and was counted in
// flight: both are given back; the caller reports the failure.
void GiveBackIssuedJob(SmallWriteJob* job) {
  if (job->tracker) job->tracker->Finished(0);
  ReleaseSmallWriteSlot(*job->completion);
  DiscardJob(job);
}

}  // namespace

std::uint32_t WriteSmallPieceWhole(HandlePieces& pieces, const std::u16string& relativePath, const PieceRecord& piece,
                                   const void* data, std::uint32_t length) {
  OsLayer& os = Os();
  CompletionPort& completion = *pieces.completion;
  const std::u16string& root = pieces.entry->p;
  const std::u16string path = PieceFilePath(root, relativePath);
  const std::uint32_t unit = WriteUnit(pieces);
  const bool unbuffered = unit > 1;
  LogPrintf(*pieces.log, 2, "w(s) %x", static_cast<unsigned>(length));
  // The piece's file is written anew; reads open it again afterwards.
  DropKeptPiece(pieces.readFiles, piece.start);

  std::uint32_t fixedFlags = fileopen::FLAG_OVERLAPPED;
  if (unbuffered) fixedFlags |= fileopen::FLAG_NO_BUFFERING | fileopen::FLAG_WRITE_THROUGH;
  PieceOpenRequest request{&root, &relativePath, fixedFlags, piece.attributes & PIECE_ATTRIBUTE_MASK,
                           UnsyncedNotes(pieces)};
  request.errorLog = pieces.errorLog;
  OsHandle file = OS_INVALID_HANDLE;
  if (std::uint32_t result = OpenPieceFileForWriting(request, &file, nullptr)) return result;
  // Without the tie no completion would ever finish the job.
  if (std::uint32_t result = os.AssociateWithPort(file, completion.port, SMALL_WRITE_KEY)) {
    os.CloseHandle(file);
    return result;
  }

  SmallWriteJob* job = new (std::nothrow) SmallWriteJob();
  if (!job) {
    os.CloseHandle(file);
    return err::NOT_ENOUGH_MEMORY;
  }
  job->file = file;
  job->size = length;
  job->time = piece.time;  // seconds in the low word; the completion turns it into a FILETIME
  job->tracker = pieces.smallWrites;
  job->completion = &completion;
  job->errorLog = pieces.errorLog;
  job->endOfFileInfo = pieces.volume->endOfFileInfo;

  std::uint64_t writeSize = length;
  if (unbuffered) writeSize = (writeSize + unit - 1) / unit * unit;
  if (writeSize > length && !job->endOfFileInfo) {
    OsHandle trim = OS_INVALID_HANDLE;
    if (os.OpenFile(path, fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS, fileopen::SHARE_ALL,
                    fileopen::OPEN_EXISTING, fileopen::FLAG_OPEN_REPARSE_POINT, &trim) == 0)
      job->trimFile = trim;
  }
  try {
    job->path = relativePath;
  } catch (const std::bad_alloc&) {
    DiscardJob(job);
    return err::NOT_ENOUGH_MEMORY;
  }

  // The buffer is page aligned and zero past the data, so the rounding bytes write as zeros.
  if (AllocateBuffer(*job, static_cast<std::size_t>(writeSize), length) != 0) {
    DiscardJob(job);
    return err::NOT_ENOUGH_MEMORY;
  }
  std::memcpy(job->buffer, data, length);
  job->writeSize = static_cast<std::uint32_t>(writeSize);

  if (completion.pendingSmallWrites.load() > 0) {
    LogPuts(*pieces.log, 2, "wait 2 small");
    AwaitSmallWriteSlot(completion);
    LogPrintf(*pieces.log, 2, "wait end");
  }
  // Counted before the write is issued, so its completion can never count down first.
  completion.pendingSmallWrites.fetch_add(1);
  if (job->tracker) job->tracker->Started();
  std::uint32_t result = os.WriteOverlapped(file, job->buffer, static_cast<std::uint32_t>(writeSize), &job->overlapped);
  if (result == 0 || result == err::IO_PENDING) return err::IO_PENDING;  // the job is the thread's now
  GiveBackIssuedJob(job);
  return result;
}

}  // namespace orvane
