// Synchronous reads and writes, the file pointer, sizes and file times.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "os/os.h"
#include "os_test_helpers.h"

namespace orvane::test {
namespace {

using namespace fileopen;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, Open(folder_.Child(u"data.bin"), READ_WRITE, CREATE_NEW, ATTRIBUTE_NORMAL, &file_));
  }

  std::uint32_t Put(const std::string& bytes) {
    std::uint32_t done = 0;
    std::uint32_t result = Os().Write(file_.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    EXPECT_EQ(bytes.size(), done);
    return result;
  }

  TempFolder folder_;
  ScopedHandle file_;
};

TEST_F(FileIo, ReadAndWriteFollowTheFilePointer) {
  ASSERT_EQ(0u, Put("hello world"));
  ASSERT_EQ(0u, Os().SetFilePointer(file_.get(), 6));
  char buffer[16] = {};
  std::uint32_t done = 0;
  ASSERT_EQ(0u, Os().Read(file_.get(), buffer, 3, &done));
  EXPECT_EQ(std::string("wor"), std::string(buffer, done));
  ASSERT_EQ(0u, Os().Read(file_.get(), buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string("ld"), std::string(buffer, done));
  // At the end a synchronous read succeeds with nothing.
  done = 99;
  EXPECT_EQ(0u, Os().Read(file_.get(), buffer, sizeof buffer, &done));
  EXPECT_EQ(0u, done);
  // On a handle opened without FLAG_OVERLAPPED a positioned transfer moves the pointer
  // to the end of its bytes, even one that found the end of the file.
  ASSERT_EQ(0u, Os().SetFilePointer(file_.get(), 0));
  EXPECT_EQ("llo", ReadBytes(file_.get(), 2, 3));
  ASSERT_EQ(0u, Put("J"));
  EXPECT_EQ("", ReadBytes(file_.get(), 40, 3));
  ASSERT_EQ(0u, Put("!"));
  EXPECT_EQ(41u, SizeOf(file_.get()));
  EXPECT_EQ("helloJworld", ReadBytes(file_.get(), 0, 11));
}

TEST_F(FileIo, SyncsOfAWrittenFileAndOfItsFolderSucceed) {
  ASSERT_EQ(0u, Put("durable"));
  ASSERT_EQ(0u, Os().SetFilePointer(file_.get(), 1000));
  ASSERT_EQ(0u, Os().SetEndOfFile(file_.get()));
  EXPECT_EQ(0u, Os().SyncFile(file_.get()));
  EXPECT_EQ(0u, Os().SyncFolder(folder_.path()));
  EXPECT_EQ(1000u, SizeOf(file_.get()));
  EXPECT_EQ("durable", ReadBytes(file_.get(), 0, 7));
}

TEST_F(FileIo, PositionedReadsStopAtTheEnd) {
  std::uint32_t done = 0;
  ASSERT_EQ(0u, Os().WriteAt(file_.get(), 100, "abc", 3, &done));
  EXPECT_EQ(3u, done);
  EXPECT_EQ(103u, SizeOf(file_.get()));
  EXPECT_EQ(std::string(4, '\0') + "ab", ReadBytes(file_.get(), 96, 6));  // the gap reads as zeros
  EXPECT_EQ("bc", ReadBytes(file_.get(), 101, 10));
  EXPECT_EQ("", ReadBytes(file_.get(), 103, 10));
  EXPECT_EQ("", ReadBytes(file_.get(), 5000, 10));
}

// A long buffered write may reach the file in several system calls: every byte lands at
// its own offset and the pointer stands after the last one, positioned or not.
TEST_F(FileIo, LongWritesLandWhole) {
  std::string bytes(3 * 1024 * 1024 + 4097, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 16));
  const std::uint64_t at = 4096 + 3;
  std::uint32_t done = 0;
  ASSERT_EQ(0u, Os().WriteAt(file_.get(), at, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done));
  EXPECT_EQ(bytes.size(), done);
  ASSERT_EQ(0u, Put(bytes));
  ASSERT_EQ(0u, Put("!"));
  EXPECT_EQ(at + 2 * bytes.size() + 1, SizeOf(file_.get()));
  EXPECT_TRUE(ReadBytes(file_.get(), at, static_cast<std::uint32_t>(2 * bytes.size() + 1)) == bytes + bytes + "!");
}

TEST_F(FileIo, EndOfFileFollowsThePointerOrTheGivenSize) {
  ASSERT_EQ(0u, Put("0123456789"));
  ASSERT_EQ(0u, Os().SetFilePointer(file_.get(), 4));
  ASSERT_EQ(0u, Os().SetEndOfFile(file_.get()));
  EXPECT_EQ(4u, SizeOf(file_.get()));
  ASSERT_EQ(0u, Os().SetFilePointer(file_.get(), 70000));
  ASSERT_EQ(0u, Os().SetEndOfFile(file_.get()));
  EXPECT_EQ(70000u, SizeOf(file_.get()));

  ASSERT_EQ(0u, Os().SetFilePointer(file_.get(), 2));
  ASSERT_EQ(0u, Os().SetEndOfFileInfo(file_.get(), 3));
  EXPECT_EQ(3u, SizeOf(file_.get()));
  ASSERT_EQ(0u, Put("X"));  // the pointer did not move with the end
  EXPECT_EQ("01X", ReadBytes(file_.get(), 0, 10));
}

TEST_F(FileIo, ValidDataNeverMovesTheEnd) {
  bool hasValidData = false, hasEndOfFileInfo = false;
  ASSERT_EQ(0u, Os().FindVolumeFunctions(&hasValidData, &hasEndOfFileInfo));
  ASSERT_EQ(0u, Os().SetEndOfFileInfo(file_.get(), 65536));
  std::uint32_t result = Os().SetValidData(file_.get(), 65535);
#ifndef _WIN32
  EXPECT_EQ(0u, result);  // Windows asks for a privilege the test process may not hold
#endif
  (void)result;
  EXPECT_EQ(65536u, SizeOf(file_.get()));
  EXPECT_EQ(std::string(16, '\0'), ReadBytes(file_.get(), 65520, 16));
  EXPECT_NE(0u, Os().SetValidData(file_.get(), 65537));
  EXPECT_EQ(65536u, SizeOf(file_.get()));
}

TEST_F(FileIo, LastWriteTimeIsSetAndZeroLeavesIt) {
  ASSERT_EQ(0u, Put("x"));
  const std::uint64_t jan2001 = 126227808000000000ull;  // 2001-01-01 00:00 UTC as a FILETIME
  const std::uint64_t hour = 36000000000ull;
  std::u16string path = folder_.Child(u"data.bin");
  for (char16_t& c : path)
    if (c == u'\\') c = u'/';
  auto written = [&] { return std::filesystem::last_write_time(std::filesystem::path(path)); };

  ASSERT_EQ(0u, Os().SetLastWriteTime(file_.get(), jan2001));
  auto first = written();
  ASSERT_EQ(0u, Os().SetLastWriteTime(file_.get(), jan2001 + hour));
  EXPECT_EQ(std::chrono::hours(1), std::chrono::duration_cast<std::chrono::seconds>(written() - first));
  ASSERT_EQ(0u, Os().SetLastWriteTime(file_.get(), 0));
  EXPECT_EQ(std::chrono::hours(1), std::chrono::duration_cast<std::chrono::seconds>(written() - first));
}

// Unbuffered files need aligned offsets, sizes and buffers; a page-aligned buffer of
// 4096 bytes suits every sector size in use.
TEST(UnbufferedFile, AlignedTransfersWork) {
  TempFolder folder;
  ScopedHandle file;
  ASSERT_EQ(0u,
            Open(folder.Child(u"direct.bin"), READ_WRITE, CREATE_NEW, FLAG_NO_BUFFERING | FLAG_WRITE_THROUGH, &file));
  void* memory = nullptr;
  ASSERT_EQ(0u, Os().ReserveMemory(2 * 4096, &memory));
  ASSERT_EQ(0u, Os().CommitMemory(memory, 2 * 4096));
  char* out = static_cast<char*>(memory);
  char* in = out + 4096;
  for (int i = 0; i < 4096; ++i) out[i] = static_cast<char>(i * 7);
  std::uint32_t done = 0;
  EXPECT_EQ(0u, Os().WriteAt(file.get(), 4096, out, 4096, &done));
  EXPECT_EQ(4096u, done);
  EXPECT_EQ(0u, Os().ReadAt(file.get(), 4096, in, 4096, &done));
  EXPECT_EQ(4096u, done);
  EXPECT_EQ(0, std::memcmp(out, in, 4096));
  EXPECT_EQ(8192u, SizeOf(file.get()));
  EXPECT_EQ(0u, Os().ReleaseMemory(memory, 2 * 4096));
}

}  // namespace
}  // namespace orvane::test
