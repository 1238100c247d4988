// Opening files and making folders: dispositions, the error codes the module tells
// apart, and UTF-16 names.
#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#include <cstring>
#include <thread>
#include <vector>

#include "os/os.h"
#include "os_test_helpers.h"

namespace orvane::test {
namespace {

using namespace fileopen;

// One row of the table: how f.bin stands before the open, the disposition used, the error code due
// (0 for success) and what is left. An empty contentAfter is not the same as null: it demands a
// file that exists and holds nothing.
struct DispositionCase {
  const char* name;
  std::uint32_t disposition;
  bool fileExists;
  std::uint32_t expected;
  const char* contentAfter;  // null: no file afterwards
};

class OpenDisposition : public ::testing::TestWithParam<DispositionCase> {};

// Each row gets its own folder, so no file carries over. In CreateAlwaysExisting, for example,
// f.bin starts as "old content", the open gives 0 and a valid handle, and the file then reads as
// "". A refused open must leave the handle invalid and an existing file untouched.
TEST_P(OpenDisposition, CreatesKeepsOrTruncatesAsWindowsDoes) {
  const DispositionCase& c = GetParam();
  TempFolder folder;
  if (c.fileExists) folder.WriteFile(u"f.bin", "old content");
  ScopedHandle file;
  EXPECT_EQ(c.expected, Open(folder.Child(u"f.bin"), READ_WRITE, c.disposition, ATTRIBUTE_NORMAL, &file));
  EXPECT_EQ(c.expected == 0, IsValidHandle(file.get()));
  // Closed first, so the content is checked through the folder and not while this handle is still
  // open.
  file.Reset();
  if (c.contentAfter) {
    EXPECT_EQ(c.contentAfter, folder.ReadFile(u"f.bin"));
  } else {
    EXPECT_FALSE(folder.Exists(u"f.bin"));
  }
}

// CREATE_NEW on an existing file gives 80, Win32's ERROR_FILE_EXISTS, which is a different code
// from the ALREADY_EXISTS of CreateFolder. CREATE_ALWAYS and OPEN_ALWAYS on an existing file must
// give plain 0, although Win32 itself leaves ERROR_ALREADY_EXISTS as the last error of such a
// success. The row names become test names, so they must stay unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, OpenDisposition,
    ::testing::Values(DispositionCase{"CreateNewMissing", CREATE_NEW, false, 0, ""},
                      DispositionCase{"CreateNewExisting", CREATE_NEW, true, 80, "old content"},
                      DispositionCase{"CreateAlwaysMissing", CREATE_ALWAYS, false, 0, ""},
                      DispositionCase{"CreateAlwaysExisting", CREATE_ALWAYS, true, 0, ""},
                      DispositionCase{"OpenExistingMissing", OPEN_EXISTING, false, err::FILE_NOT_FOUND, nullptr},
                      DispositionCase{"OpenExistingExisting", OPEN_EXISTING, true, 0, "old content"},
                      DispositionCase{"OpenAlwaysMissing", OPEN_ALWAYS, false, 0, ""},
                      DispositionCase{"OpenAlwaysExisting", OPEN_ALWAYS, true, 0, "old content"}),
    [](const ::testing::TestParamInfo<DispositionCase>& item) { return std::string(item.param.name); });

// POSIX reports ENOENT both for a missing file and for a missing folder above it, so the two
// answers need more than a translation of errno.
TEST(OpenFile, TellsMissingFileFromMissingFolder) {
  TempFolder folder;
  ScopedHandle file;
  EXPECT_EQ(err::FILE_NOT_FOUND, Open(folder.Child(u"absent.bin"), READ_WRITE, OPEN_EXISTING, 0, &file));
  EXPECT_EQ(OS_INVALID_HANDLE, file.get());
  EXPECT_EQ(err::PATH_NOT_FOUND, Open(folder.Child(u"no\\such\\f.bin"), READ_WRITE, OPEN_EXISTING, 0, &file));
  // The dispositions that create a file create no folder on the way to it.
  EXPECT_EQ(err::PATH_NOT_FOUND, Open(folder.Child(u"no\\f.bin"), READ_WRITE, OPEN_ALWAYS, 0, &file));
  EXPECT_EQ(err::PATH_NOT_FOUND, Open(folder.Child(u"no\\f.bin"), READ_WRITE, CREATE_NEW, 0, &file));
  // A file where a folder should be is a missing folder too.
  folder.WriteFile(u"plain", "x");
  // Here POSIX reports ENOTDIR rather than ENOENT, and both must end as PATH_NOT_FOUND.
  EXPECT_EQ(err::PATH_NOT_FOUND, Open(folder.Child(u"plain\\f.bin"), READ_WRITE, OPEN_ALWAYS, 0, &file));
}

TEST(OpenFile, RefusesAFolder) {
  TempFolder folder;
  folder.MakeFolder(u"sub");
  ScopedHandle file;
  // The read-only case matters on its own: a POSIX open for reading succeeds on a folder, while
  // one for writing fails by itself with EISDIR.
  EXPECT_EQ(err::ACCESS_DENIED, Open(folder.Child(u"sub"), GENERIC_READ_ACCESS, OPEN_EXISTING, 0, &file));
  EXPECT_EQ(err::ACCESS_DENIED, Open(folder.Child(u"sub"), READ_WRITE, OPEN_EXISTING, 0, &file));
  EXPECT_EQ(err::ACCESS_DENIED, Open(folder.Child(u"sub"), READ_WRITE, OPEN_ALWAYS, 0, &file));
}

TEST(OpenFile, RefusesAnUnknownDisposition) {
  TempFolder folder;
  ScopedHandle file;
  // The refusal has to come before anything is created, which the check for an absent f.bin
  // proves.
  EXPECT_EQ(err::INVALID_PARAMETER, Open(folder.Child(u"f.bin"), READ_WRITE, 9, 0, &file));
  EXPECT_FALSE(folder.Exists(u"f.bin"));
}

TEST(OpenFile, ReadOnlyAccessCannotWrite) {
  TempFolder folder;
  folder.WriteFile(u"f.bin", "abc");
  ScopedHandle file;
  ASSERT_EQ(0u, Open(folder.Child(u"f.bin"), GENERIC_READ_ACCESS, OPEN_EXISTING, 0, &file));
  // Starts at a value other than 0, so the check below shows that the failed write itself cleared
  // the count.
  std::uint32_t done = 7;
  EXPECT_EQ(err::ACCESS_DENIED, Os().WriteAt(file.get(), 0, "z", 1, &done));
  EXPECT_EQ(0u, done);
  EXPECT_EQ("abc", ReadBytes(file.get(), 0, 10));
}

TEST(OpenFile, NamesAreUtf16OnBothSides) {
  TempFolder folder;
  // Mixes characters of two and three UTF-8 bytes with U+1F600, which needs a surrogate pair in
  // UTF-16 and four bytes in UTF-8. A conversion that treated each char16_t alone would break the
  // last one.
  const std::u16string name = u"caf\u00e9-\u65e5\u672c-\U0001F600.txt";
  ScopedHandle file;
  ASSERT_EQ(0u, Open(folder.Child(name), READ_WRITE, CREATE_NEW, 0, &file));
  file.Reset();
  // The system sees the same name, not a mangled one. (Both systems take '/' here.)
  std::u16string listed = folder.path();
  for (char16_t& c : listed)
    if (c == u'\\') c = u'/';
  bool found = false;
  // Lists the folder through the standard library, since a name mangled the same way on every call
  // would still open again through Os().
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(listed)))
    found = found || entry.path().filename().u16string() == name;
  EXPECT_TRUE(found);
  EXPECT_EQ(0u, Open(folder.Child(name), GENERIC_READ_ACCESS, OPEN_EXISTING, 0, &file));
}

TEST(CloseHandle, RefusesAHandleTwice) {
  TempFolder folder;
  // A plain OsHandle, not a ScopedHandle, because the test closes it by hand and then closes the
  // same value again.
  OsHandle file = OS_INVALID_HANDLE;
  ASSERT_EQ(0u, Os().OpenFile(folder.Child(u"f.bin"), READ_WRITE, SHARE_ALL, CREATE_NEW, 0, &file));
  EXPECT_EQ(0u, Os().CloseHandle(file));
  EXPECT_EQ(err::INVALID_HANDLE, Os().CloseHandle(file));
  EXPECT_EQ(err::INVALID_HANDLE, Os().CloseHandle(0));
}

// A closed handle that was just read through is refused afterwards, on the thread
// that used it and on another one, and never reaches the file of a handle opened after it.
TEST(CloseHandle, RefusesAHandleAfterItsReads) {
  TempFolder folder;
  folder.WriteFile(u"a.bin", "aaaa");
  folder.WriteFile(u"b.bin", "bbbb");
  for (int round = 0; round < 50; ++round) {
    OsHandle a = OS_INVALID_HANDLE;
    ASSERT_EQ(0u, Os().OpenFile(folder.Child(u"a.bin"), GENERIC_READ_ACCESS, SHARE_ALL, OPEN_EXISTING, 0, &a));
    char byte = 0;
    std::uint32_t done = 0;
    ASSERT_EQ(0u, Os().ReadAt(a, 1, &byte, 1, &done));
    EXPECT_EQ('a', byte);
    bool otherThreadRead = false;
    // Joined before byte and done are used again, so the captured references are never touched by
    // two threads at once.
    std::thread reader([&] { otherThreadRead = Os().ReadAt(a, 0, &byte, 1, &done) == 0; });
    reader.join();
    EXPECT_TRUE(otherThreadRead);
    ASSERT_EQ(0u, Os().CloseHandle(a));
    // A new file may be given the closed handle's value; then reading it is reading the
    // new file, as with any reused handle. Otherwise the old value is refused.
    OsHandle b = OS_INVALID_HANDLE;
    ASSERT_EQ(0u, Os().OpenFile(folder.Child(u"b.bin"), GENERIC_READ_ACCESS, SHARE_ALL, OPEN_EXISTING, 0, &b));
    // Cleared because it still holds 'a' from the earlier reads; a 'b' below can then come only
    // from this read.
    byte = 0;
    const std::uint32_t result = Os().ReadAt(a, 0, &byte, 1, &done);
    if (a == b) {
      EXPECT_EQ(0u, result);
      EXPECT_EQ('b', byte);
    } else {
      EXPECT_EQ(err::INVALID_HANDLE, result);
      std::uint32_t onOtherThread = 0;
      std::thread late([&] { onOtherThread = Os().ReadAt(a, 0, &byte, 1, &done); });
      late.join();
      EXPECT_EQ(err::INVALID_HANDLE, onOtherThread);
    }
    // The attempts through the old value must not have disturbed the new handle.
    ASSERT_EQ(0u, Os().ReadAt(b, 0, &byte, 1, &done));
    EXPECT_EQ('b', byte);
    ASSERT_EQ(0u, Os().CloseHandle(b));
  }
}

#ifndef _WIN32
// A closed file's descriptor goes at once, however often the handle was read through.
TEST(CloseHandle, ClosesTheDescriptorOfAFileReadThrough) {
  // The iteration holds a descriptor of its own while it counts, so each result is one too high.
  // That cancels out, as only results of this same function are compared.
  auto openDescriptors = [] {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.is_symlink() ? 1 : 0;
    return n;
  };
  TempFolder folder;
  folder.WriteFile(u"f.bin", "data");
  const std::size_t before = openDescriptors();
  std::vector<OsHandle> files(100, OS_INVALID_HANDLE);
  for (OsHandle& file : files) {
    ASSERT_EQ(0u, Os().OpenFile(folder.Child(u"f.bin"), GENERIC_READ_ACCESS, SHARE_ALL, OPEN_EXISTING, 0, &file));
    char byte = 0;
    std::uint32_t done = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0u, Os().ReadAt(file, 0, &byte, 1, &done));
  }
  // 300 reads through 100 handles may add exactly 100 descriptors: one for each open file and none
  // for a read.
  EXPECT_EQ(before + files.size(), openDescriptors());
  for (OsHandle file : files) ASSERT_EQ(0u, Os().CloseHandle(file));
  EXPECT_EQ(before, openDescriptors());
}

// Reads through a file opened only for reading leave its access time as it was, as on
// Windows.
TEST(OpenFile, ReadsOfAReadOnlyOpenLeaveTheAccessTime) {
  TempFolder folder;
  folder.WriteFile(u"f.bin", "data");
  std::u16string path = folder.Child(u"f.bin");
  for (char16_t& c : path)
    if (c == u'\\') c = u'/';
  const std::string native = std::filesystem::path(path).string();
  // An access time long before the last change: a kept access time would move.
  const timespec old[2] = {{946684800, 0}, {0, UTIME_OMIT}};
  // UTIME_OMIT keeps the modification time, so the access time of 2000-01-01 is older than it.
  // That is the case in which a Linux mount with relatime updates the access time on a read.
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, native.c_str(), old, 0));
  ScopedHandle file;
  ASSERT_EQ(0u, Open(path, GENERIC_READ_ACCESS, OPEN_EXISTING, 0, &file));
  EXPECT_EQ("data", ReadBytes(file.get(), 0, 10));
  // Closed before the stat, so a change made by the close would be seen too.
  file.Reset();
  struct stat info {};
  ASSERT_EQ(0, ::stat(native.c_str(), &info));
  EXPECT_EQ(946684800, info.st_atim.tv_sec);
}
#endif

TEST(CreateFolder, ReportsExistingAndMissingParent) {
  TempFolder folder;
  EXPECT_EQ(0u, Os().CreateFolder(folder.Child(u"a")));
  EXPECT_EQ(err::ALREADY_EXISTS, Os().CreateFolder(folder.Child(u"a")));
  // One call makes one level: x is missing, so x\y fails, while a\b works below because a was made
  // above.
  EXPECT_EQ(err::PATH_NOT_FOUND, Os().CreateFolder(folder.Child(u"x\\y")));
  EXPECT_EQ(0u, Os().CreateFolder(folder.Child(u"a\\b")));
  folder.WriteFile(u"a\\b\\f.bin", "in b");
  EXPECT_EQ("in b", folder.ReadFile(u"a\\b\\f.bin"));
}

TEST(AppendToFile, CreatesThenAppendsButMakesNoFolder) {
  TempFolder folder;
  EXPECT_EQ(0u, Os().AppendToFile(folder.Child(u"log.txt"), "one\n", 4));
  EXPECT_EQ(0u, Os().AppendToFile(folder.Child(u"log.txt"), "two\n", 4));
  // An empty append succeeds and adds nothing, as the content check shows.
  EXPECT_EQ(0u, Os().AppendToFile(folder.Child(u"log.txt"), "", 0));
  EXPECT_EQ("one\ntwo\n", folder.ReadFile(u"log.txt"));
  EXPECT_EQ(err::PATH_NOT_FOUND, Os().AppendToFile(folder.Child(u"none\\log.txt"), "x", 1));
  EXPECT_FALSE(folder.Exists(u"none"));
}

TEST(FileAttributes, ReadOnlyBitRoundTrips) {
  constexpr std::uint32_t READONLY = 0x1, DIRECTORY = 0x10;
  TempFolder folder;
  folder.WriteFile(u"f.bin", "abc");
  // Opens the file anew for each query, so the answer does not come from a handle older than the
  // last change. The starting 0xDEAD has bit 0x1 set: a call that gave 0 without filling in the
  // value would look read-only and fail the first check.
  auto attributesOf = [&] {
    ScopedHandle file;
    std::uint32_t attributes = 0xDEAD;
    EXPECT_EQ(0u, Open(folder.Child(u"f.bin"), GENERIC_READ_ACCESS, OPEN_EXISTING, 0, &file));
    EXPECT_EQ(0u, Os().GetFileAttributesOf(file.get(), &attributes));
    return attributes;
  };
  std::uint32_t fresh = attributesOf();
  // Only these bits are compared, because Windows may set others, such as the archive bit, on a
  // new file.
  EXPECT_EQ(0u, fresh & (READONLY | DIRECTORY | ATTRIBUTE_SPARSE));

  EXPECT_EQ(0u, Os().SetFileAttributesAt(folder.Child(u"f.bin"), READONLY));
  EXPECT_EQ(READONLY, attributesOf() & (READONLY | DIRECTORY));
  EXPECT_EQ(0u, Os().SetFileAttributesAt(folder.Child(u"f.bin"), 0));
  EXPECT_EQ(0u, attributesOf() & READONLY);

  ScopedHandle file;
  // An open for writing shows that clearing the bit really made the file writable, not just that
  // it is reported so.
  EXPECT_EQ(0u, Open(folder.Child(u"f.bin"), READ_WRITE, OPEN_EXISTING, 0, &file));
  EXPECT_EQ(err::FILE_NOT_FOUND, Os().SetFileAttributesAt(folder.Child(u"absent"), 0));
  EXPECT_EQ(err::PATH_NOT_FOUND, Os().SetFileAttributesAt(folder.Child(u"no\\absent"), 0));
}

// A file deleted under an open handle has no name left, asked through that handle; by
// its path it is not found. On Windows the file stays delete-pending until the handle
// closes, which the count must show as well.
TEST(GetLinkCount, CountsTheNamesOfAnOpenFileAndOfAPath) {
  TempFolder folder;
  folder.WriteFile(u"f.bin", "abc");
  ScopedHandle file;
  ASSERT_EQ(0u, Open(folder.Child(u"f.bin"), READ_WRITE, OPEN_EXISTING, FLAG_OVERLAPPED, &file));
  std::uint32_t links = 7;
  EXPECT_EQ(0u, Os().GetLinkCount(u"", file.get(), &links));
  EXPECT_EQ(1u, links);
  links = 7;
  EXPECT_EQ(0u, Os().GetLinkCount(folder.Child(u"f.bin"), OS_INVALID_HANDLE, &links));
  EXPECT_EQ(1u, links);
  EXPECT_EQ(err::FILE_NOT_FOUND, Os().GetLinkCount(folder.Child(u"absent"), OS_INVALID_HANDLE, &links));
  EXPECT_EQ(err::PATH_NOT_FOUND, Os().GetLinkCount(folder.Child(u"no\\absent"), OS_INVALID_HANDLE, &links));

  folder.Remove(u"f.bin");
  links = 7;
  const std::uint32_t asked = Os().GetLinkCount(u"", file.get(), &links);
  if (asked == 0 && links == 1) GTEST_SKIP() << "this system does not tell a deleted open file";
  EXPECT_EQ(0u, asked);
  EXPECT_EQ(0u, links);
}

TEST(OpenFile, WithoutFollowingOpensAPlainFileAndFindsItsAttributes) {
  TempFolder folder;
  folder.WriteFile(u"f.bin", "abc");
  folder.MakeFolder(u"sub");
  ScopedHandle file;
  EXPECT_EQ(0u, Open(folder.Child(u"f.bin"), READ_WRITE, OPEN_ALWAYS, FLAG_OPEN_REPARSE_POINT, &file));
  EXPECT_EQ("abc", ReadBytes(file.get(), 0, 10));
  EXPECT_EQ(0u, Open(folder.Child(u"new.bin"), READ_WRITE, OPEN_ALWAYS, FLAG_OPEN_REPARSE_POINT, &file));
  file.Reset();
  EXPECT_TRUE(folder.Exists(u"new.bin"));

  std::uint32_t attributes = 0;
  EXPECT_EQ(0u, Os().GetPathAttributes(folder.Child(u"f.bin"), &attributes));
  EXPECT_EQ(0u, attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(0u, Os().GetPathAttributes(folder.Child(u"sub"), &attributes));
  EXPECT_EQ(ATTRIBUTE_DIRECTORY, attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(err::FILE_NOT_FOUND, Os().GetPathAttributes(folder.Child(u"absent"), &attributes));
  EXPECT_EQ(err::PATH_NOT_FOUND, Os().GetPathAttributes(folder.Child(u"no\\absent"), &attributes));
}

#ifdef _WIN32
// A device name opens a device in any folder: it is no file to keep bytes in.
TEST(OpenFile, RefusesADevice) {
  TempFolder folder;
  ScopedHandle file;
  EXPECT_EQ(err::INVALID_FUNCTION, Open(folder.Child(u"NUL"), READ_WRITE, OPEN_ALWAYS, 0, &file));
  EXPECT_EQ(err::INVALID_FUNCTION, Open(u"NUL", GENERIC_READ_ACCESS, OPEN_EXISTING, 0, &file));
  EXPECT_FALSE(IsValidHandle(file.get()));
}
#else
std::string Native(const std::u16string& path) { return Narrow(SystemPathText(path)); }

// Each must answer at once: a FIFO's open would wait for its other end, a read of it
// for a writer, and a device's bytes are no file's.
TEST(OpenFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  TempFolder folder;
  folder.WriteFile(u"f.bin", "abc");
  ASSERT_EQ(0, ::mkfifo(Native(folder.Child(u"fifo")).c_str(), 0644));
  ASSERT_EQ(0, ::symlink("/dev/zero", Native(folder.Child(u"zero")).c_str()));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Native(folder.Child(u"socket"));
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  ::close(listener);

  struct Access {
    const char* name;
    std::uint32_t access, disposition;
  } accesses[] = {{"read", GENERIC_READ_ACCESS, OPEN_EXISTING},
                  {"write only", GENERIC_WRITE_ACCESS, OPEN_EXISTING},
                  {"read and write", READ_WRITE, OPEN_EXISTING},
                  {"read and write, open always", READ_WRITE, OPEN_ALWAYS}};
  for (const char16_t* name : {u"fifo", u"zero", u"socket", u"/dev/null"}) {
    const std::u16string path = name[0] == u'/' ? std::u16string(name) : folder.Child(name);
    for (const Access& a : accesses) {
      SCOPED_TRACE(Native(path) + ", " + a.name);
      ScopedHandle file;
      EXPECT_EQ(err::INVALID_FUNCTION, Open(path, a.access, a.disposition, 0, &file));
      EXPECT_FALSE(IsValidHandle(file.get()));
    }
  }
  // A regular file's handle waits as ever: its reads are whole.
  ScopedHandle file;
  ASSERT_EQ(0u, Open(folder.Child(u"f.bin"), READ_WRITE, OPEN_EXISTING, 0, &file));
  EXPECT_EQ("abc", ReadBytes(file.get(), 0, 3));
}

TEST(OpenFile, WithoutFollowingRefusesALinkAndCreatesNothingThroughIt) {
  TempFolder folder;
  folder.WriteFile(u"target.bin", "outside");
  ASSERT_EQ(0, ::symlink(Native(folder.Child(u"target.bin")).c_str(), Native(folder.Child(u"link")).c_str()));
  ASSERT_EQ(0, ::symlink(Native(folder.Child(u"none.bin")).c_str(), Native(folder.Child(u"dangling")).c_str()));
  for (std::uint32_t disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
    SCOPED_TRACE(disposition);
    ScopedHandle file;
    EXPECT_EQ(err::STOPPED_ON_SYMLINK,
              Open(folder.Child(u"link"), READ_WRITE, disposition, FLAG_OPEN_REPARSE_POINT, &file));
    EXPECT_EQ(err::STOPPED_ON_SYMLINK,
              Open(folder.Child(u"dangling"), READ_WRITE, disposition, FLAG_OPEN_REPARSE_POINT, &file));
    EXPECT_FALSE(IsValidHandle(file.get()));
  }
  EXPECT_EQ("outside", folder.ReadFile(u"target.bin"));
  EXPECT_FALSE(folder.Exists(u"none.bin"));

  // Without the flag the link is followed.
  ScopedHandle file;
  ASSERT_EQ(0u, Open(folder.Child(u"link"), GENERIC_READ_ACCESS, OPEN_EXISTING, 0, &file));
  EXPECT_EQ("outside", ReadBytes(file.get(), 0, 10));
  std::uint32_t attributes = 0;
  EXPECT_EQ(0u, Os().GetPathAttributes(folder.Child(u"link"), &attributes));
  EXPECT_EQ(ATTRIBUTE_REPARSE_POINT, attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(0u, Os().GetPathAttributes(folder.Child(u"dangling"), &attributes));
  EXPECT_EQ(ATTRIBUTE_REPARSE_POINT, attributes & ATTRIBUTE_REPARSE_POINT);
}
#endif

}  // namespace
}  // namespace orvane::test
