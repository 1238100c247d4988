// A piece file that another program deletes while a handle writes it: the bytes that
// went into it are in no file, so the next flush must not answer 0 for them, and the
// error log must name the file. A file left alone must never raise that alarm.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "orvane.h"

#include "api/api.h"
#include "description/content_id.h"
#include "settings_fixture.h"
#include "support/description_builder.h"

namespace orvane {
namespace {

constexpr std::uint32_t WRITE = OV_GENERIC_READ | OV_GENERIC_WRITE;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint32_t KiB = 1024;
constexpr std::uint32_t MiB = 1024 * KiB;

std::string Pattern(std::uint64_t at, std::uint32_t count, char tag) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(((at + i) * 131 >> 3) ^ tag);
  return bytes;
}

// Whether the system tells a deleted file through a handle still open on it. Windows
// marks it delete-pending until the last handle closes; a system that reports no such
// mark (Wine) keeps the file there for every question asked through the handle.
bool DeletedOpenFilesAreTold(test::TempFolder& folder) {
  folder.WriteFile(u"probe.bin", "x");
  OsHandle file = OS_INVALID_HANDLE;
  if (Os().OpenFile(folder.Child(u"probe.bin"), fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS,
                    fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &file) != 0)
    return false;
  folder.Remove(u"probe.bin");
  std::uint32_t links = 1;
  const bool told = Os().GetLinkCount(u"", file, &links) == 0 && links == 0;
  Os().CloseHandle(file);
  folder.Remove(u"probe.bin");
  return told;
}

struct Write {
  std::uint64_t at;
  std::uint32_t count;
};

struct Case {
  const char* what;
  std::vector<test::PieceSpec> pieces;
  bool singleFile;
  unsigned blockcache;           // 0: each write goes out at once
  std::vector<Write> flushed;    // written and flushed before the deletion
  std::vector<Write> unflushed;  // written before the deletion, flushed after it
  const char* deleted;           // the file removed, below p (the one-file form: "")
  bool throughOpenHandle;        // only a handle still open on it can tell it is gone
  std::uint32_t flush;           // the flush's answer after the deletion
};

class DeletedPieceTest : public test::SettingsFixture {
 protected:
  void SetUp() override {
    folder.MakeFolder(u"p");
    folder.MakeFolder(u"appdata\\temp");
    told = DeletedOpenFilesAreTold(folder);
  }
  void TearDown() override {
    if (h != BAD) ApiClose(h);
  }
  void Open(const Case& c) {
    WriteSettings("blockcache=" + std::to_string(c.blockcache) + "\r\n");
    test::DescriptionBuilder builder(folder.Child(u"h"), folder.Child(u"p"));
    for (const test::PieceSpec& piece : c.pieces) builder.AddPiece(piece);
    image = builder.Image();
    ++id.bytes[15];
    h = ApiOpen(&id, WRITE | (c.singleFile ? OV_OPEN_SINGLE_FILE : 0), image.data());
    ASSERT_NE(h, BAD);
  }
  void Put(const Write& w, char tag) {
    const std::string bytes = Pattern(w.at, w.count, tag);
    ASSERT_EQ(ApiSetPointer(h, static_cast<std::uint32_t>(w.at), static_cast<std::int32_t>(w.at >> 32)), 0u);
    std::uint32_t done = 0;
    ASSERT_EQ(ApiWrite(h, bytes.data(), w.count, &done), 0u);
    ASSERT_EQ(done, w.count);
  }
  std::u16string Deleted(const Case& c) const {
    return c.singleFile ? u"p\\" + ContentIdText(id) + u".ppft" : u"p\\" + test::Widen(c.deleted);
  }
  std::string Named(const Case& c) const {
    const std::u16string relative = Deleted(c);
    std::string name;
    for (char16_t unit : relative.substr(relative.rfind(u'\\') + 1)) name += static_cast<char>(unit);
    return name + " -- deleted before the flush";
  }
  std::string ErrorLog() const {
    return folder.Exists(u"appdata\\temp\\errlog.log") ? folder.ReadFile(u"appdata\\temp\\errlog.log") : "";
  }

  bool told = false;
  ContentId id{{0xDE, 0x1E, 0x7E}};
  std::vector<std::uint8_t> image;
  std::uint32_t h = BAD;
};

const std::vector<test::PieceSpec> BIG = {{"big.bin", 0, 4 * MiB, "d"}};
const std::vector<test::PieceSpec> TWO_BIG = {{"first.bin", 0, 4 * MiB, "d"}, {"second.bin", 4 * MiB, 4 * MiB, "d"}};
const std::vector<test::PieceSpec> SMALL = {{"small.bin", 0, 1 * MiB, "d"}};
// Written whole by the completion thread: small, and an average piece of 128 KiB or more.
const std::vector<test::PieceSpec> WHOLE = {{"whole.bin", 0, 64 * KiB, "d"}, {"rest.bin", 64 * KiB, 1 * MiB, ""}};

TEST_F(DeletedPieceTest, AFlushAfterAPieceFileWasDeletedUnderItsWriterFailsAndNamesIt) {
  const Case cases[] = {
      {"a big piece in parts, its file the handle's current one",
       BIG,
       false,
       0,
       {},
       {{0, 4096}, {4096, 4096}},
       "d\\big.bin",
       true,
       err::FILE_NOT_FOUND},
      {"a big piece whose file the handle parked for the next piece",
       TWO_BIG,
       false,
       0,
       {},
       {{0, 4096}, {4 * MiB, 4096}},
       "d\\first.bin",
       true,
       err::FILE_NOT_FOUND},
      {"a small piece in parts", SMALL, false, 0, {}, {{8192, 4096}}, "d\\small.bin", true, err::FILE_NOT_FOUND},
      {"a small piece written whole, its file closed by the completion thread",
       WHOLE,
       false,
       0,
       {},
       {{0, 64 * KiB}},
       "d\\whole.bin",
       false,
       err::FILE_NOT_FOUND},
      {"the one-file form", BIG, true, 0, {}, {{0, 4096}}, "", true, err::FILE_NOT_FOUND},
      {"buffered bytes written out through the file kept from the last flush",
       BIG,
       false,
       64,
       {{0, 4096}},
       {{4096, 4096}},
       "d\\big.bin",
       true,
       err::FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    for (const bool remove : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (remove ? ", deleted" : ", left alone"));
      if (remove && c.throughOpenHandle && !told) {
        std::printf("[ skipped  ] %s: this system does not tell a deleted file through an open handle\n", c.what);
        continue;
      }
      Open(c);
      for (const Write& w : c.flushed) Put(w, 'A');
      ASSERT_EQ(ApiFlush(h), 0u);
      for (const Write& w : c.unflushed) Put(w, 'B');
      const std::string logBefore = ErrorLog();
      if (remove) {
        ASSERT_TRUE(folder.Exists(Deleted(c)));
        folder.Remove(Deleted(c));
      }
      const std::uint32_t expected = remove ? c.flush : 0;
      EXPECT_EQ(ApiFlush(h), expected);
      const std::string logged = ErrorLog().substr(logBefore.size());
      EXPECT_EQ(logged.find(Named(c)) != std::string::npos, expected != 0) << logged;
      // Reported once: a flush with nothing written since has nothing to say.
      EXPECT_EQ(ApiFlush(h), 0u);
      if (!c.singleFile) {
        // The next write makes the piece file afresh and keeps its bytes.
        const Write again = c.unflushed.front();
        Put(again, 'C');
        EXPECT_EQ(ApiFlush(h), 0u);
        const std::string bytes = folder.ReadFile(Deleted(c));
        EXPECT_GE(bytes.size(), again.at + again.count);
        if (bytes.size() >= again.at + again.count) {
          EXPECT_TRUE(
              bytes.compare(static_cast<std::size_t>(again.at), again.count, Pattern(again.at, again.count, 'C')) == 0);
        }
      }
      ApiClose(h);
      h = BAD;
      folder.Remove(u"p");
      folder.MakeFolder(u"p");
    }
  }
}

// The close cannot answer, so its flush's finding goes to the error log alone. A piece
// written whole is asked by its path, which every system can tell.
TEST_F(DeletedPieceTest, ACloseAfterTheDeletionNamesTheFileInTheErrorLog) {
  const Case c{"", WHOLE, false, 0, {}, {{0, 64 * KiB}}, "d\\whole.bin", false, 0};
  for (const bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "deleted" : "left alone");
    Open(c);
    Put(c.unflushed[0], 'B');
    if (remove) folder.Remove(Deleted(c));
    const std::string logBefore = ErrorLog();
    ApiClose(h);
    h = BAD;
    EXPECT_EQ(ErrorLog().substr(logBefore.size()).find(Named(c)) != std::string::npos, remove);
    folder.Remove(u"p");
    folder.MakeFolder(u"p");
  }
}

}  // namespace
}  // namespace orvane
