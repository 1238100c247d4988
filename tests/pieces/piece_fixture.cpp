#include "piece_fixture.h"

#include "diag/error_log.h"
#include "pieces/pending_write.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/small_write.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"

namespace orvane::test {

std::uint32_t RecordingOs::OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                                    std::uint32_t disposition, std::uint32_t flags, OsHandle* file) {
  opens.push_back({path, access, flags});
  return OsWrapper::OpenFile(path, access, share, disposition, flags, file);
}

std::uint32_t RecordingOs::ReadOverlapped(OsHandle file, void* buffer, std::uint32_t count, OsOverlapped* ov) {
  reads.push_back({file, count, ov->Offset()});
  if (ticksPerRead) facts_->ticks += ticksPerRead;
  return OsWrapper::ReadOverlapped(file, buffer, count, ov);
}

std::uint32_t RecordingOs::WriteOverlapped(OsHandle file, const void* buffer, std::uint32_t count, OsOverlapped* ov) {
  writes.push_back({file, count, ov->Offset()});
  return OsWrapper::WriteOverlapped(file, buffer, count, ov);
}

std::uint32_t RecordingOs::GetOverlappedResult(OsHandle file, OsOverlapped* ov, std::uint32_t* done, bool wait) {
  std::uint32_t result = OsWrapper::GetOverlappedResult(file, ov, done, wait);
  if (reportDone && done) {
    *done = *reportDone;
    reportDone.reset();
  }
  return result;
}

std::uint32_t RecordingOs::GetFileAttributesOf(OsHandle file, std::uint32_t* attributes) {
  std::uint32_t result = OsWrapper::GetFileAttributesOf(file, attributes);
  *attributes |= extraAttributes;
  return result;
}

std::uint32_t RecordingOs::SetValidData(OsHandle file, std::uint64_t length) {
  ValidDataCalls().push_back({file, length});
  return OsWrapper::SetValidData(file, length);
}

std::uint32_t RecordingOs::SetEndOfFileInfo(OsHandle file, std::uint64_t size) {
  if (endOfFileInfoDoesNothing) return 0;
  return OsWrapper::SetEndOfFileInfo(file, size);
}

int RecordingOs::OpensOf(const std::u16string& pathPart) const {
  int n = 0;
  for (const OpenCall& call : opens)
    if (call.path.find(pathPart) != std::u16string::npos) ++n;
  return n;
}

std::vector<ValidDataCall>& ValidDataCalls() {
  static std::vector<ValidDataCall> calls;
  return calls;
}

std::string Pattern(char tag, std::uint64_t start, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(tag + (start + i) % 13);
  return bytes;
}

PieceFixture::PieceFixture() : recorder(new RecordingOs(&os.faults, &os.facts)) { InstallOs(recorder.get()); }

PieceFixture::~PieceFixture() { InstallOs(&os.faults); }

void PieceFixture::SetUp() {
  settings.sparse = 1;
  settings.fileCacheLimit = 256;
  settings.writeFlags = 0;
  settings.smallFileBytes = 2 * MiB;
  settings.readThrottle = 0;
  ValidDataCalls().clear();

  h = temp.Child(u"h");
  p = temp.Child(u"p");
  temp.MakeFolder(u"h");
  temp.MakeFolder(u"p");
  temp.MakeFolder(u"appdata\\temp");
  os.facts.executablePath = temp.Child(u"host.exe");

  entry.h = h;
  entry.p = p;
  pieces.entry = &entry;
  pieces.UseProcessParts(settings, volume, completion, logClient, errorLog);
  pieces.flags = OV_GENERIC_READ | OV_GENERIC_WRITE;
  pieces.pieceHandles.limit = 256;
  ASSERT_EQ(SetUpHandlePieces(pieces), 0u);
}

void PieceFixture::TearDown() { TearDownHandlePieces(pieces); }

void PieceFixture::CloseHandleFiles() {
  FinishPendingWrite(pieces);
  ClosePieceHandles(pieces);
  if (IsValidHandle(pieces.singleFile)) Os().CloseHandle(pieces.singleFile);
  pieces.singleFile = OS_INVALID_HANDLE;
  EmptyPieceHandleCache(pieces.pieceHandles);
}

void PieceFixture::Describe(const std::vector<PieceSpec>& specs, const std::vector<RecordSpec>& records,
                            std::optional<std::uint64_t> available, bool allPending) {
  DescriptionBuilder builder(h, p);
  std::uint64_t length = 0;
  for (const PieceSpec& given : specs) {
    builder.AddPiece(given);
    PieceRecord record;
    record.start = given.start;
    record.size = given.size;
    record.folder = Widen(given.folder);
    record.name = Widen(given.name);
    record.time = given.time;
    record.attributes = given.attributes;
    ASSERT_TRUE(InsertPiece(entry.pieces, std::move(record)));
    length += given.size;
  }
  for (const RecordSpec& record : records) builder.AddRecord(record);
  if (available) builder.AvailableLength(*available);
  builder.AllPending(allPending);
  entry.describedLength = length;
  KeepHeaderImage(entry, builder.Header());
}

const PieceRecord& PieceFixture::Piece(std::uint64_t start) const {
  const PieceRecord* piece = FindPiece(entry, start);
  EXPECT_NE(piece, nullptr);
  return *piece;
}

std::u16string PieceFixture::RelativePath(const PieceRecord& piece) const {
  std::u16string path;
  AppendPiecePath(path, piece);
  return path;
}

std::uint64_t PieceFixture::SizeOfP(const std::u16string& relative) const {
  OsHandle file = OS_INVALID_HANDLE;
  if (PlatformOs().OpenFile(PPath(relative), fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL,
                            fileopen::OPEN_EXISTING, 0, &file) != 0)
    return ~std::uint64_t(0);
  std::uint64_t size = 0;
  PlatformOs().GetFileSize(file, &size);
  PlatformOs().CloseHandle(file);
  return size;
}

}  // namespace orvane::test
