// A store whose files another program or user changed: links out of it, and entries
// that are no regular files. No write reaches through a link below the h and p
// folders (the folders themselves may be links), a read follows a link to a file, and
// a FIFO, device or socket is refused at once instead of blocking or swallowing bytes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/open_handle.h"
#include "description/content_id.h"
#include "os/os.h"
#include "process/test_process.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

constexpr std::uint32_t WRITE = OV_GENERIC_READ | OV_GENERIC_WRITE;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint32_t MiB = 1024 * 1024;
// A small piece written whole, then a large one (3.9 MiB) in a folder, written in parts.
constexpr std::uint32_t SMALL = 4096;
constexpr std::uint32_t LARGE = 4 * MiB - 100 * 1024;
constexpr const char16_t* ERROR_LOG = u"appdata\\temp\\errlog.log";

// Entries outlive a test in the process-wide registry, so every content has its own id.
ContentId NextId() {
  static std::uint8_t next = 0;
  ContentId id{{0x27, 0x11, 0x4C}};
  id.bytes[15] = ++next;
  return id;
}

std::string Bytes(std::size_t count, char seed) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(seed + i % 31 + (i >> 12) % 5);
  return bytes;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class HostileStoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    os.facts.executablePath = folder.Child(u"host.exe");
    folder.MakeFolder(u"appdata\\temp");
    folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\nread_time=0\r\nwrite_time=0\r\ncf=" +
                                                     test::Utf8(folder.Child(u"descriptions")) + "\r\n");
    ASSERT_TRUE(process.Renew());
    folder.MakeFolder(u"outside");
    folder.WriteFile(u"outside\\victim.bin", Bytes(SMALL, 'v'));
  }
  void TearDown() override {
    if (h != BAD) ApiClose(h);
  }

  // The content: s.bin [0, SMALL) at the top of p, d00\b.bin after it, all pending.
  std::vector<std::uint8_t> Image() const {
    test::DescriptionBuilder builder(folder.Child(u"h"), folder.Child(u"p"));
    builder.AddPiece({"s.bin", 0, SMALL, ""}).AddPiece({"b.bin", SMALL, LARGE, "d00"}).AllPending();
    return builder.Image();
  }
  std::uint32_t OpenContent() {
    std::vector<std::uint8_t> image = Image();
    h = ApiOpen(&id, WRITE, image.data());
    return h;
  }
  // Writes the whole content in 1 MiB calls, then flushes: the first failure, or 0.
  std::uint32_t WriteAll() {
    const std::string data = Written();
    std::uint32_t first = 0;
    for (std::uint32_t at = 0; at < data.size(); at += MiB) {
      const std::uint32_t count = std::min<std::uint32_t>(MiB, static_cast<std::uint32_t>(data.size()) - at);
      std::uint32_t done = 0;
      const std::uint32_t result = ApiWrite(h, data.data() + at, count, &done);
      if (first == 0) first = result;
    }
    const std::uint32_t flushed = ApiFlush(h);
    return first != 0 ? first : flushed;
  }
  static std::string Written() { return Bytes(SMALL + LARGE, 'a'); }
  // Reads the small piece's stretch: the result, and the bytes in `*got`.
  std::uint32_t ReadSmall(std::string* got) {
    got->assign(SMALL, '\0');
    std::uint32_t done = 0;
    ApiSetPointer(h, 0, 0);
    const std::uint32_t result = ApiRead(h, &(*got)[0], SMALL, &done);
    got->resize(done);
    return result;
  }

  std::string ErrorLog() const { return folder.ReadFile(ERROR_LOG); }
  // Every file below `outside` with its bytes.
  std::map<std::u16string, std::string> Outside() const {
    std::map<std::u16string, std::string> files;
    for (const std::u16string& name : folder.List()) {
      if (name.compare(0, 8, u"outside\\") == 0) files[name] = folder.ReadFile(name);
    }
    return files;
  }

  test::ScopedTestOs os;
  test::ScopedProcess process;  // after the layer: torn down under it
  test::TempFolder folder;
  ContentId id = NextId();
  std::uint32_t h = BAD;
};

#ifndef _WIN32

std::string Native(const test::TempFolder& folder, const std::u16string& relative) {
  return test::Utf8(SystemPathText(folder.Child(relative)));
}
void Link(const test::TempFolder& folder, const std::u16string& target, const std::u16string& link) {
  ASSERT_EQ(::symlink(Native(folder, target).c_str(), Native(folder, link).c_str()), 0);
}
void LinkTo(const test::TempFolder& folder, const char* target, const std::u16string& link) {
  ASSERT_EQ(::symlink(target, Native(folder, link).c_str()), 0);
}
void Fifo(const test::TempFolder& folder, const std::u16string& path) {
  ASSERT_EQ(::mkfifo(Native(folder, path).c_str(), 0644), 0);
}
void Socket(const test::TempFolder& folder, const std::u16string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string native = Native(folder, path);
  ASSERT_LT(native.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the socket's entry stays
}

enum class Action { WRITE_ALL, READ_SMALL, OPEN_BY_ID };

struct StoreCase {
  const char* name;
  void (*arrange)(const test::TempFolder& folder, const ContentId& id);
  Action action;
  std::uint32_t result;  // of the writes and the flush, of the read, or of the open
  const char* logged;    // in the error log, after the path's last name; null: nothing asked
  const char* readBack;  // what the read or the store afterwards holds: "written", "victim", or null
};

void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

class HostileStoreCases : public HostileStoreTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(HostileStoreCases, NothingOutsideTheStoreIsWrittenAndNothingBlocks) {
  const StoreCase& c = GetParam();
  c.arrange(folder, id);
  const std::map<std::u16string, std::string> outsideBefore = Outside();

  std::uint32_t result = 0;
  std::string got;
  if (c.action == Action::OPEN_BY_ID) {
    result = ApiOpen(&id, WRITE, nullptr);
    if (result != BAD) h = result;
  } else {
    ASSERT_NE(OpenContent(), BAD);
    result = c.action == Action::WRITE_ALL ? WriteAll() : ReadSmall(&got);
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(Outside(), outsideBefore) << "a file outside the store was changed or made";
  if (c.logged) {
    EXPECT_NE(ErrorLog().find(c.logged), std::string::npos) << ErrorLog();
  }

  if (c.readBack && std::string(c.readBack) == "victim") {
    EXPECT_TRUE(got == Bytes(SMALL, 'v'));
  }
  if (c.readBack && std::string(c.readBack) == "written") {
    EXPECT_TRUE(folder.ReadFile(u"real\\p\\s.bin") == Written().substr(0, SMALL));
    EXPECT_TRUE(folder.ReadFile(u"real\\p\\d00\\b.bin") == Written().substr(SMALL));
    ASSERT_EQ(ReadSmall(&got), 0u);
    EXPECT_TRUE(got == Written().substr(0, SMALL));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileStoreCases,
    ::testing::Values(StoreCase{"ASmallPieceLinkedOut",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"p");
                                  Link(f, u"outside\\victim.bin", u"p\\s.bin");
                                },
                                Action::WRITE_ALL, err::ACCESS_DENIED, "s.bin -- a link below the p folder", nullptr},
                      StoreCase{"ALargePieceLinkedOut",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"p\\d00");
                                  Link(f, u"outside\\victim.bin", u"p\\d00\\b.bin");
                                },
                                Action::WRITE_ALL, err::ACCESS_DENIED, "b.bin -- a link below the p folder", nullptr},
                      // Nothing may be created through it either.
                      StoreCase{"ALinkToNoFile",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"p");
                                  Link(f, u"outside\\new.bin", u"p\\s.bin");
                                },
                                Action::WRITE_ALL, err::ACCESS_DENIED, "s.bin -- a link below the p folder", nullptr},
                      StoreCase{"AFolderLinkBelowP",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"p");
                                  Link(f, u"outside", u"p\\d00");
                                },
                                Action::WRITE_ALL, err::ACCESS_DENIED, "d00 -- a link below the p folder", nullptr},
                      // A store moved to another disk: its h and p folders are links, and work.
                      StoreCase{"TheHAndPFoldersAreLinks",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"real\\h");
                                  f.MakeFolder(u"real\\p");
                                  Link(f, u"real\\h", u"h");
                                  Link(f, u"real\\p", u"p");
                                },
                                Action::WRITE_ALL, 0, nullptr, "written"},
                      // A store's owner may keep a piece elsewhere: reads follow the link.
                      StoreCase{"AReadFollowsAPieceLink",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"p");
                                  Link(f, u"outside\\victim.bin", u"p\\s.bin");
                                },
                                Action::READ_SMALL, 0, nullptr, "victim"},
                      // In both folders, so that the refusal is the answer whichever folder is asked last.
                      StoreCase{"AFifoAsAPieceRead",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"h");
                                  f.MakeFolder(u"p");
                                  Fifo(f, u"h\\s.bin");
                                  Fifo(f, u"p\\s.bin");
                                },
                                Action::READ_SMALL, err::INVALID_FUNCTION, "s.bin -- not a regular file", nullptr},
                      StoreCase{"AFifoAsAPieceWritten",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"p");
                                  Fifo(f, u"p\\s.bin");
                                },
                                Action::WRITE_ALL, err::INVALID_FUNCTION, "s.bin -- not a regular file", nullptr},
                      StoreCase{"ASocketAsAPieceRead",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"h");
                                  f.MakeFolder(u"p");
                                  Socket(f, u"h\\s.bin");
                                  Socket(f, u"p\\s.bin");
                                },
                                Action::READ_SMALL, err::INVALID_FUNCTION, "s.bin -- not a regular file", nullptr},
                      StoreCase{"ALinkToTheZeroDeviceRead",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"h");
                                  f.MakeFolder(u"p");
                                  LinkTo(f, "/dev/zero", u"h\\s.bin");
                                  LinkTo(f, "/dev/zero", u"p\\s.bin");
                                },
                                Action::READ_SMALL, err::INVALID_FUNCTION, "s.bin -- not a regular file", nullptr},
                      StoreCase{"ALinkToTheZeroDeviceWritten",
                                [](const test::TempFolder& f, const ContentId&) {
                                  f.MakeFolder(u"p");
                                  LinkTo(f, "/dev/zero", u"p\\s.bin");
                                },
                                Action::WRITE_ALL, err::ACCESS_DENIED, "s.bin -- a link below the p folder", nullptr},
                      StoreCase{"AFifoAsTheDescription",
                                [](const test::TempFolder& f, const ContentId& id) {
                                  f.MakeFolder(u"descriptions\\Kelmar\\cf");
                                  Fifo(f, u"descriptions\\Kelmar\\cf\\" + ContentIdText(id));
                                },
                                Action::OPEN_BY_ID, BAD, "err(1): the description is not a regular file", nullptr}),
    [](const ::testing::TestParamInfo<StoreCase>& item) { return std::string(item.param.name); });

#endif  // _WIN32

// The module's side of the rule, on both systems: whatever way the system reports a
// link (a folder's attributes, the open's refusal), the write stops at once with 5, no
// repair touches the file, and the line names the path.
class LinkReportingOs : public OsWrapper {
 public:
  using OsWrapper::OsWrapper;
  std::u16string linkedFolder;  // GetPathAttributes calls it a link
  std::uint32_t GetPathAttributes(const std::u16string& path, std::uint32_t* attributes) override {
    if (!linkedFolder.empty() && path == linkedFolder) {
      *attributes = fileopen::ATTRIBUTE_REPARSE_POINT | fileopen::ATTRIBUTE_DIRECTORY;
      return 0;
    }
    return OsWrapper::GetPathAttributes(path, attributes);
  }
};

// Installs a layer for a scope, then the one it stands in front of again.
struct InFront {
  InFront(OsLayer* layer, OsLayer* behind) : behind_(behind) { InstallOs(layer); }
  ~InFront() { InstallOs(behind_); }
  InFront(const InFront&) = delete;
  InFront& operator=(const InFront&) = delete;

 private:
  OsLayer* behind_;
};

TEST_F(HostileStoreTest, ALinkTheSystemReportsStopsTheWriteAtOnce) {
  struct Case {
    const char* name;
    bool folderLink;  // else the piece file itself
    const char16_t* piece;
    const char* line;
  } cases[] = {
      {"the small piece file", false, u"s.bin", "s.bin -- a link below the p folder, not written through: err(5)!"},
      {"the large piece's folder", true, u"b.bin", "d00 -- a link below the p folder, not written through: err(5)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkReportingOs links(&os.faults);
    InFront inFront(&links, &os.faults);
    if (c.folderLink) links.linkedFolder = folder.Child(u"p\\d00");
    os.faults.ClearFaults();
    if (!c.folderLink) os.faults.Fail({test::OsCall::OpenFile, err::STOPPED_ON_SYMLINK, 0, -1, c.piece});
    os.faults.ResetCounts();
    id = NextId();
    ASSERT_NE(OpenContent(), BAD);
    EXPECT_EQ(WriteAll(), err::ACCESS_DENIED);
    EXPECT_EQ(os.faults.CallsWithPath(test::OsCall::SetFileAttributesAt, c.piece), 0);
    // One open per refusal: no second attempt at a link.
    const int refusals = Count(ErrorLog(), c.line);
    EXPECT_GE(refusals, 1) << ErrorLog();
    EXPECT_EQ(os.faults.CallsWithPath(test::OsCall::OpenFile, c.piece), c.folderLink ? 0 : refusals);
    ApiClose(h);
    h = BAD;
    os.faults.ClearFaults();
  }
}

}  // namespace
}  // namespace orvane
