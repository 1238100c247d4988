// Every way an open can fail says why: one line to the log server, the same line in the
// error log (content id, path, reason), and the thread's last error set to the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api/open_handle.h"
#include "api/process.h"
#include "api/startup.h"
#include "base/strings.h"
#include "description/content_id.h"
#include "description/description_path.h"
#include "diag/error_log.h"
#include "diag/log_client.h"
#include "os/os.h"
#include "process/test_process.h"
#include "support/alloc_fault.h"
#include "support/description_builder.h"
#include "support/log_server.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::LogRecord;

constexpr std::uint32_t BAD = 0xFFFFFFFFu;

// Different numbers give different ids, since n fills the first four bytes. The cases need this
// because their files stay in one shared folder.
ContentId IdOf(std::uint32_t n) {
  ContentId id{};
  std::memcpy(id.bytes, &n, 4);
  id.bytes[8] = 0x0F;
  return id;
}

// Gives a path the way the log lines print it, in UTF-8 with the platform's separator, so the
// expected lines hold on each platform.
std::string Text(const std::u16string& modulePath) { return Utf16ToUtf8(SystemPathText(modulePath)); }
std::string IdText(const ContentId& id) { return Utf16ToUtf8(ContentIdText(id)); }

// Public, so that the cases of the table reach it.
class OpenFailureTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Without a running log server every check of the sent lines would fail for the wrong reason,
    // so the test stops here.
    ASSERT_EQ(server.error(), 0u);
    os.facts.executablePath = folder.Child(u"host.exe");
    folder.MakeFolder(u"appdata\\temp");
    folder.MakeFolder(u"p");
    // Only the files are laid out here. The tests call Restart to start the process, after any
    // change to the settings.
    WriteSettings("cf=" + test::Utf8(Descriptions()) + "\r\n");
  }
  void TearDown() override {
    for (std::uint32_t h : open) ApiClose(h);
  }

  // Replaces the whole file: net is appended to the fixed lines and must end its own lines. An
  // empty string leaves a file that sets no cf.
  void WriteSettings(const std::string& net) {
    folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\nread_time=0\r\nwrite_time=0\r\n" + net);
  }
  // A fresh start: the settings file is read again and the error log found again.
  void Restart() {
    // Handles belong to the process that opened them, so they are closed before Renew. Clearing
    // the list keeps TearDown from closing old numbers in the new process.
    for (std::uint32_t h : open) ApiClose(h);
    open.clear();
    ASSERT_TRUE(process.Renew());
    ASSERT_TRUE(StartUp(TheProcess()));
  }
  std::u16string Descriptions() const { return folder.Child(u"descriptions"); }
  // Where an open without an image looks for its description when cf names the root. The cases
  // write to this path or leave it empty to choose the failure.
  std::u16string DescriptionFile(const ContentId& id) const {
    return Descriptions() + u"\\Kelmar\\cf\\" + ContentIdText(id);
  }
  std::u16string SettingsFile() const { return folder.Child(u"appdata\\conf\\vorn.ini"); }

  // Without an image the open reads the description file. BAD is not listed, so closing the list
  // touches real handles only.
  std::uint32_t Open(const ContentId& id, std::uint32_t flags, std::vector<std::uint8_t>* image = nullptr) {
    std::uint32_t h = ApiOpen(&id, flags, image ? image->data() : nullptr);
    if (h != BAD) open.push_back(h);
    return h;
  }

  // Lines of the error log, without the time and the line end.
  std::vector<std::string> ErrorLogLines(const std::u16string& file) const {
    std::vector<std::string> lines;
    const std::string text = folder.ReadFile(file);
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      // A last line without a line end is still taken. The next position then lies past the text
      // and ends the loop.
      if (end == std::string::npos) end = text.size();
      // Eight characters of time and a tab make nine. A line shorter than that makes substr throw,
      // so an entry without its time fails the test instead of passing unseen.
      lines.push_back(text.substr(at, end - at).substr(9));  // "hh:mm:ss<TAB>"
      at = end + 2;
    }
    return lines;
  }
  // The failure lines the server received since the last call, without the time prefix.
  std::vector<std::string> ServerLines() {
    // The class [\s\S] also matches line breaks, which a dot would not, so a message of several
    // lines is kept whole. The server's lines have two spaces after the time where the error log
    // has a tab.
    static const std::regex line("\\d\\d:\\d\\d:\\d\\d  ([\\s\\S]*)\r\n");
    // The number goes up with each call and is not reset by Restart, so a mark is unique for the
    // whole test.
    const std::string mark = "mark " + std::to_string(++marks_);
    LogPuts(TheProcess().log, 0, mark.c_str());  // whatever was sent before arrived before this
    std::vector<std::string> texts;
    // Waits up to about 4 seconds (200 times 20 ms) for the mark. If it never comes, the lines
    // received so far are used and the comparison in the test decides.
    for (int attempt = 0; attempt < 200; ++attempt) {
      texts.clear();
      for (const LogRecord& r : server.WaitFor(0, 0)) {
        std::smatch match;
        if (r.type == LogRecord::TEXT && std::regex_match(r.payload, match, line)) texts.push_back(match[1]);
      }
      if (std::find(texts.begin(), texts.end(), mark) != texts.end()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> fresh;
    // On the first call this is "mark 0", which was never sent. The search then finds nothing and
    // the lines are taken from the beginning.
    const std::string previous = "mark " + std::to_string(marks_ - 1);
    auto from = std::find(texts.begin(), texts.end(), previous);
    // Takes the lines between the previous mark and this one. The filter drops whatever else the
    // process sent, such as lines from starting up, so that only failures are compared.
    for (auto it = from == texts.end() ? texts.begin() : from + 1; it != texts.end() && *it != mark; ++it)
      if (it->find(" failed, err(") != std::string::npos) fresh.push_back(*it);
    return fresh;
  }

  // Declared first and so destroyed last: the process can still reach the server while it is torn
  // down.
  test::TestLogServer server;
  test::ScopedTestOs os;
  test::ScopedProcess process;  // after the layer: torn down under it
  test::TempFolder folder;
  std::vector<std::uint32_t> open;

 private:
  int marks_ = 0;
};

// What a case arranges: it returns the result of the open it made, and sets `line` to
// the line expected in both logs and `code` to the last error expected.
struct FailureCase {
  const char* label;
  // The failing open must be the last call made, because the test compares the last error recorded
  // on the thread with code.
  std::function<std::uint32_t(OpenFailureTest&, std::string& line, std::uint32_t& code)> run;
};

TEST_F(OpenFailureTest, EveryCauseSendsOneLineLogsItAndSetsTheLastError) {
  // A description the parser accepts, with two pieces of 100 bytes, for the cases whose failure
  // lies after parsing.
  const auto good = [](OpenFailureTest& t) {
    return test::DescriptionBuilder(t.folder.Child(u"h"), t.folder.Child(u"p")).AddPieces(2, 100);
  };
  const FailureCase cases[] = {
      {"no description file, no folder for it",
       [](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(1);
         // The descriptions folder does not exist yet, which gives 3 and not 2. The cases share
         // one temporary folder, so this one has to run before those that create it.
         code = err::PATH_NOT_FOUND;
         line = Text(t.DescriptionFile(id)) + " -- open " + IdText(id) + " failed, err(3): no description file; " +
                "the root is cf=" + Text(t.Descriptions()) + " from " + Text(t.SettingsFile());
         return t.Open(id, OV_GENERIC_READ);
       }},
      {"no description file",
       [](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(2);
         // With the folder present and only the file missing, the same open reports 2.
         t.folder.MakeFolder(u"descriptions\\Kelmar\\cf");
         code = err::FILE_NOT_FOUND;
         line = Text(t.DescriptionFile(id)) + " -- open " + IdText(id) + " failed, err(2): no description file; " +
                "the root is cf=" + Text(t.Descriptions()) + " from " + Text(t.SettingsFile());
         return t.Open(id, OV_GENERIC_READ | OV_GENERIC_WRITE);
       }},
      {"a description file shorter than a header",
       [](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(3);
         // Ten bytes, against the 32 a header needs.
         t.folder.WriteFile(u"descriptions\\Kelmar\\cf\\" + ContentIdText(id), "0123456789");
         code = err::INVALID_DATA;
         line = Text(t.DescriptionFile(id)) + " -- open " + IdText(id) +
                " failed, err(13): the description file is shorter than a header (32 bytes)";
         return t.Open(id, OV_GENERIC_READ);
       }},
      {"a description file shorter than its header says",
       [](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(4);
         std::string bytes = test::DescriptionBuilder(t.folder.Child(u"h")).AddPieces(1, 100).FileBytes();
         // The header stays complete but now promises one byte more than the file holds, so this
         // length check fails and not the one for the header.
         bytes.resize(bytes.size() - 1);
         t.folder.WriteFile(u"descriptions\\Kelmar\\cf\\" + ContentIdText(id), bytes);
         code = err::INVALID_DATA;
         line = Text(t.DescriptionFile(id)) + " -- open " + IdText(id) +
                " failed, err(13): the description file is shorter than its header's index records and text "
                "length say";
         return t.Open(id, OV_GENERIC_READ);
       }},
      {"a text neither plain nor deciphered",
       [](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(5);
         // The text begins with 'n' where a description begins with '<', and deciphering it does
         // not yield one either. This is reported as 11, while a readable but wrong description
         // gives 13.
         t.folder.WriteFile(u"descriptions\\Kelmar\\cf\\" + ContentIdText(id),
                            test::DescriptionBuilder(u"h").AddPieces(1, 100).Xml("not a description").FileBytes());
         code = err::BAD_FORMAT;
         line = Text(t.DescriptionFile(id)) + " -- open " + IdText(id) +
                " failed, err(11): description refused: the text starts with '<' neither as stored nor "
                "deciphered under the desckey setting's key";
         return t.Open(id, OV_GENERIC_READ);
       }},
      {"a description file the parser refuses",
       [](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(6);
         // a.bin covers bytes 0 to 256 and b.bin starts at 0x200, which is 512. The hole of 0x100
         // bytes from 256 is named in the line as start plus length.
         t.folder.WriteFile(u"descriptions\\Kelmar\\cf\\" + ContentIdText(id),
                            test::DescriptionBuilder(t.folder.Child(u"h"))
                                .AddPiece({"a.bin", 0, 0x100, ""})
                                .AddPiece({"b.bin", 0x200, 0x100, ""})
                                .FileBytes());
         code = err::INVALID_DATA;
         line = Text(t.DescriptionFile(id)) + " -- open " + IdText(id) +
                " failed, err(13): description refused: gap: no piece holds bytes 256 to 512 (0x100+0x100), "
                "before \"b.bin\"";
         return t.Open(id, OV_GENERIC_READ);
       }},
      {"a host's image the parser refuses",
       [](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(7);
         // b.bin runs from 128 to 384 while a.bin ends at 256, so both claim bytes 128 to 256.
         std::vector<std::uint8_t> image = test::DescriptionBuilder(t.folder.Child(u"h"))
                                               .AddPiece({"a.bin", 0, 0x100, ""})
                                               .AddPiece({"b.bin", 0x80, 0x100, ""})
                                               .Image();
         code = err::INVALID_DATA;
         // The image came from memory, so there is no file to name and the line starts with "open"
         // instead of a path.
         line = "open " + IdText(id) +
                " failed, err(13): description refused: overlap: the piece \"b.bin\" at bytes 128 to 384 "
                "(0x80+0x100) overlaps \"a.bin\"";
         return t.Open(id, OV_GENERIC_READ, &image);
       }},
      {"a content forgotten while open",
       [good](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(8);
         std::vector<std::uint8_t> image = good(t).Image();
         // Returns 0 because the test expects BAD: a first open that fails must not pass for the
         // failure looked for here.
         if (t.Open(id, OV_GENERIC_READ, &image) == BAD) return 0u;  // the case itself is broken
         // The first handle stays open in the fixture's list until the next Restart. That keeps
         // the content pending, so the second open is refused.
         ApiDelete(&id);
         code = err::DELETE_PENDING;
         line = "open " + IdText(id) +
                " failed, err(303): the content was forgotten by OV_DeleteFile while handles of it are open; it "
                "opens again once they are closed";
         return t.Open(id, OV_GENERIC_READ, &image);
       }},
      {"a one-file form that exists but cannot be opened",
       [good](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(9);
         std::vector<std::uint8_t> image = good(t).Image();
         const std::u16string single = t.folder.Child(u"p\\" + ContentIdText(id) + u".ppft");
         // The file has to exist, or the open would take the one-file form as missing and go on
         // with the pieces. The fault below then makes opening it fail with 32.
         t.folder.WriteFile(u"p\\" + ContentIdText(id) + u".ppft", "");
         t.os.faults.Fail({test::OsCall::OpenFile, err::SHARING_VIOLATION, 0, 1, u".ppft"});
         code = err::SHARING_VIOLATION;
         line = Text(single) + " -- open " + IdText(id) +
                " failed, err(32): the content's one-file form exists but cannot be opened";
         return t.Open(id, OV_GENERIC_READ | OV_GENERIC_WRITE, &image);
       }},
      {"no event for the handle",
       [good](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(10);
         std::vector<std::uint8_t> image = good(t).Image();
         // The injected code comes back unchanged, both in the line and as the last error.
         t.os.faults.Fail({test::OsCall::CreateEventObject, 1450, 0, 1, {}});
         code = 1450;
         line = "open " + IdText(id) + " failed, err(1450): the handle's event cannot be made";
         return t.Open(id, OV_GENERIC_READ, &image);
       }},
      {"no memory for the handle",
       [good](OpenFailureTest& t, std::string& line, std::uint32_t& code) {
         const ContentId id = IdOf(11);
         std::vector<std::uint8_t> image = good(t).Image();
         code = err::NOT_ENOUGH_MEMORY;
         line = "open " + IdText(id) + " failed, err(8): no memory";
         // Armed only after the image and the expected line are built. These allocate too and
         // would use up the count of 1 before the open begins.
         test::AllocFault fault(1);  // the handle's own object
         return t.Open(id, OV_GENERIC_READ, &image);
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    Restart();
    // Cleared after Restart, so that errors set while starting up are not taken for the open's.
    os.facts.threadErrors.clear();
    std::string line;
    std::uint32_t code = 0;
    // The error log lives in the shared folder and grows from case to case. The lines already
    // there are counted, then cut off below.
    const std::size_t logged = ErrorLogLines(u"appdata\\temp\\errlog.log").size();
    EXPECT_EQ(c.run(*this, line, code), BAD);
    // A fault that was not used up must not reach the next case.
    os.faults.ClearFaults();
    std::vector<std::string> lines = ErrorLogLines(u"appdata\\temp\\errlog.log");
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
    // Comparing whole lists also catches a second line for the same failure, not only a missing or
    // different one.
    EXPECT_EQ(lines, std::vector<std::string>{line});
    EXPECT_EQ(ServerLines(), std::vector<std::string>{line});
    // Stops here if no error was recorded, since back() on an empty list is undefined.
    ASSERT_FALSE(os.facts.threadErrors.empty());
    EXPECT_EQ(os.facts.threadErrors.back(), code);
#ifndef _WIN32
    EXPECT_EQ(line.find('\\'), std::string::npos) << "paths name the platform's separator: " << line;
#endif
  }
}

// Without cf the description root is the common application-data folder, and the line
// says why: no settings file where it was looked for, or one that sets no cf.
TEST_F(OpenFailureTest, AMissingDescriptionSaysWhereItsRootCameFrom) {
  struct Case {
    const char* label;
    bool settingsFile;
    std::string why;  // after "; "
  } cases[] = {
      {"no settings file", false,
       "no settings file at " + Text(SettingsFile()) +
           ", so the root is the common application-data folder (a host that cannot place appdata beside its "
           "executable names the folder with ORVANE_APPDATA)"},
      {"a settings file without cf", true,
       "the settings file " + Text(SettingsFile()) + " sets no cf, so the root is the common application-data folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp wrote a file that sets cf, so it is removed first. The second case then writes one
    // without cf.
    folder.Remove(u"appdata\\conf\\vorn.ini");
    if (c.settingsFile) WriteSettings("");
    Restart();
    os.facts.threadErrors.clear();
    const ContentId id = IdOf(20);
    EXPECT_EQ(Open(id, OV_GENERIC_READ), BAD);
    // Exactly one error is allowed here, while the table above looks only at the last.
    ASSERT_EQ(os.facts.threadErrors.size(), 1u);
    const std::uint32_t code = os.facts.threadErrors[0];
    // The common folder lies outside the temporary one, and whether it holds the subfolders
    // depends on the machine. Both 2 and 3 are right, and the expected line is built with the code
    // that came.
    EXPECT_TRUE(code == err::FILE_NOT_FOUND || code == err::PATH_NOT_FOUND) << code;
    // The root is taken from the started process, because the place of the common folder differs
    // between machines.
    const std::string expected = Text(DescriptionPath(TheProcess().settings.descriptionRoot, ContentIdText(id))) +
                                 " -- open " + IdText(id) + " failed, err(" + std::to_string(code) +
                                 "): no description file; " + c.why;
    std::vector<std::string> lines = ErrorLogLines(u"appdata\\temp\\errlog.log");
    ASSERT_FALSE(lines.empty());
    // The log still holds the first case's line when the second runs, so only the newest is
    // compared.
    EXPECT_EQ(lines.back(), expected);
    EXPECT_EQ(ServerLines(), std::vector<std::string>{expected});
  }
}

}  // namespace
}  // namespace orvane
