/*
 * Checks the error log's text and its choice of file against an OS layer whose clock is fixed and
 * whose calls can be counted or made to fail. Tests append through a fresh ErrorLog, then read the
 * file back from a temporary folder or look at the call counts. The layers are stacked: the fixed
 * clock wraps the fault layer, and the threaded test puts a slow layer on top, so the layer
 * beneath must be installed again before a wrapper is destroyed. A test makes the log's folder
 * itself, since appending does not create it.
 */
#include "diag/error_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/app_data.h"
#include "diag/fixed_time_os.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::OsCall;

constexpr char16_t LOG_FILE[] = u"appdata\\temp\\errlog.log";

// Answers the executable path slowly, so that first calls racing for it overlap.
class SlowPathOs : public OsWrapper {
 public:
  explicit SlowPathOs(OsLayer* target) : OsWrapper(target) {}
  std::uint32_t GetExecutablePath(std::u16string* path) override {
    // The wait comes before the forwarded call, so the first caller is held up while it still has
    // no answer to share.
    PlatformOs().Sleep(20);
    return OsWrapper::GetExecutablePath(path);
  }
};

class ErrorLogTest : public ::testing::Test {
 protected:
  // clock_ is given the address of os.faults, so os has to be declared before it. The executable
  // path points into the temporary folder, which is what makes LOG_FILE, relative to that folder,
  // the place where the log lands.
  ErrorLogTest() : clock_(&os.faults) {
    os.facts.executablePath = folder.Child(u"host.exe");
    InstallOs(&clock_);
  }
  // Members are destroyed only after this body, so the fault layer is back in place before clock_
  // goes away.
  ~ErrorLogTest() override { InstallOs(&os.faults); }

  void MakeLogFolder() { folder.MakeFolder(u"appdata\\temp"); }
  std::string LogText() const { return folder.ReadFile(LOG_FILE); }

  test::TempFolder folder;
  test::ScopedTestOs os;
  // Declared before errorLog, which is constructed from it; both are new for each test, so no
  // folder found in one carries over.
  KeptAppData appData;
  orvane::ErrorLog errorLog{appData};  // the test's own: its path not yet worked out

 private:
  test::FixedTimeOs clock_;
};

TEST_F(ErrorLogTest, LineHasTimeTabMessageAndCrLf) {
  MakeLogFolder();
  ErrorLogAppend(errorLog, u"sub\\a.bin -- write err(112)!");
  EXPECT_EQ(LogText(), "07:05:01\tsub\\a.bin -- write err(112)!\r\n");
}

TEST_F(ErrorLogTest, LinesAreAppendedInOrderAsUtf8) {
  MakeLogFolder();
  // The emoji is a surrogate pair in UTF-16 and has to come out as one four-byte sequence, not as
  // two encoded halves.
  ErrorLogAppend(errorLog, u"caf\u00e9\\\u4e2d\\\U0001F600.bin -- open err(5)!");
  // A line feed inside the message becomes CR LF without a second time stamp, and an empty message
  // still yields a line.
  ErrorLogAppend(errorLog, u"two\nlines");
  ErrorLogAppend(errorLog, u"");
  EXPECT_EQ(LogText(),
            "07:05:01\tcaf\xC3\xA9\\\xE4\xB8\xAD\\\xF0\x9F\x98\x80.bin -- open err(5)!\r\n"
            "07:05:01\ttwo\r\nlines\r\n"
            "07:05:01\t\r\n");
}

TEST_F(ErrorLogTest, FileIsBesideTheExecutable) {
  os.facts.executablePath = u"C:\\apps\\host.exe";
  // Keep the made-up drive away from the real file system.
  os.faults.Fail({OsCall::AppendToFile, err::PATH_NOT_FOUND, 0, -1, u"C:\\apps\\"});
  ErrorLogAppend(errorLog, u"x -- open err(2)!");
  // The failed append is counted too, so one call with this path and one in all mean that no other
  // place was tried.
  EXPECT_EQ(os.faults.CallsWithPath(OsCall::AppendToFile, u"C:\\apps\\appdata\\temp\\errlog.log"), 1);
  EXPECT_EQ(os.faults.Calls(OsCall::AppendToFile), 1);
}

TEST_F(ErrorLogTest, MissingFolderWritesNothingAndIsNotCreated) {
  ErrorLogAppend(errorLog, u"lost -- write err(112)!");
  EXPECT_FALSE(folder.Exists(u"appdata"));
  EXPECT_EQ(os.faults.Calls(OsCall::CreateFolder), 0);

  // The path was found, so once the folder exists the next line lands there.
  MakeLogFolder();
  ErrorLogAppend(errorLog, u"kept");
  EXPECT_EQ(LogText(), "07:05:01\tkept\r\n");
  EXPECT_EQ(os.faults.Calls(OsCall::GetExecutablePath), 1);
}

TEST_F(ErrorLogTest, PathIsWorkedOutOnceAndKept) {
  MakeLogFolder();
  ErrorLogAppend(errorLog, u"one");
  os.facts.executablePath = u"C:\\elsewhere\\host.exe";
  ErrorLogAppend(errorLog, u"two");
  EXPECT_EQ(LogText(), "07:05:01\tone\r\n07:05:01\ttwo\r\n");
  EXPECT_EQ(os.faults.Calls(OsCall::GetExecutablePath), 1);
}

// ORVANE_APPDATA moves the log to its folder's temp\. The folder is the one found first
// in the process (the start-up's, for the settings file), whatever the variable says later.
TEST_F(ErrorLogTest, TheDataFolderVariableTakesTheLogAndTheFirstAnswerIsKept) {
  folder.MakeFolder(u"elsewhere\\temp");
  folder.MakeFolder(u"later\\temp");
  // The folders that must stay unused exist as well. Without them a misdirected line would leave
  // no file, and the checks for absence below would prove nothing.
  MakeLogFolder();
  os.facts.environmentPaths[u"ORVANE_APPDATA"] = folder.Child(u"elsewhere");
  AppDataFolder found;
  // errorLog was built on this same appData, so the answer found here is the one its append uses.
  ASSERT_EQ(LocateAppData(appData, &found), 0u);  // as the start-up does first
  EXPECT_EQ(found.folder, folder.Child(u"elsewhere\\"));
  EXPECT_EQ(found.source, AppDataSource::Environment);
  os.facts.environmentPaths[u"ORVANE_APPDATA"] = folder.Child(u"later");
  ErrorLogAppend(errorLog, u"one");
  EXPECT_EQ(folder.ReadFile(u"elsewhere\\temp\\errlog.log"), "07:05:01\tone\r\n");
  EXPECT_FALSE(folder.Exists(u"later\\temp\\errlog.log"));
  EXPECT_FALSE(folder.Exists(LOG_FILE));
  EXPECT_EQ(os.faults.Calls(OsCall::GetExecutablePath), 0);
}

TEST_F(ErrorLogTest, UnusableExecutablePathWritesNothingAndIsAskedAgain) {
  MakeLogFolder();
  const std::u16string unusable[] = {
      u"host.exe",                                        // no backslash
      u"",                                                // nothing
      folder.path() + u"\\" + std::u16string(260, u'x'),  // would not fit
  };
  int asked = 0;
  // The count runs 1, 2, 3: an answer that cannot be used is not kept, so the next append looks
  // again.
  for (const std::u16string& path : unusable) {
    os.facts.executablePath = path;
    ErrorLogAppend(errorLog, u"lost");
    EXPECT_EQ(os.faults.Calls(OsCall::GetExecutablePath), ++asked);
  }
  os.faults.Fail({OsCall::GetExecutablePath, err::ACCESS_DENIED, 0, 1, {}});
  // The path is good again before the injected failure is used up, so this line is lost to the
  // failed lookup alone.
  os.facts.executablePath = folder.Child(u"host.exe");
  ErrorLogAppend(errorLog, u"lost");
  EXPECT_EQ(os.faults.Calls(OsCall::AppendToFile), 0);

  ErrorLogAppend(errorLog, u"found");
  EXPECT_EQ(LogText(), "07:05:01\tfound\r\n");
}

TEST_F(ErrorLogTest, ConcurrentFirstCallsAgreeOnThePathAndWriteWholeLines) {
  MakeLogFolder();
  // Wraps the layer installed now, so the fixed time and the call counts keep working beneath the
  // delay.
  SlowPathOs slow(&Os());
  InstallOs(&slow);
  constexpr int THREADS = 16;
  constexpr int LINES = 20;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([this, t, &go] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < LINES; ++i)
        ErrorLogAppend(errorLog, u"piece-" + std::u16string(1, char16_t(u'a' + t)) + u" -- write err(112)!");
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  // Has to wait for the joins, as running threads still call through slow, and has to precede the
  // end of its scope.
  InstallOs(slow.target());

  EXPECT_EQ(os.faults.Calls(OsCall::GetExecutablePath), 1);
  std::string text = LogText();
  int lines[THREADS] = {};
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    // 8 for the time, 1 tab, 6 for "piece-", 1 letter and 19 for the rest make 35, which puts the
    // letter at index 15. Lines that ran into each other would break these sums.
    ASSERT_EQ(line.size(), 35u) << line;
    ASSERT_EQ(line.substr(0, 15), "07:05:01\tpiece-");
    ASSERT_EQ(line.substr(16), " -- write err(112)!");
    int t = line[15] - 'a';
    // Checked before t is used as an index; 16 threads give the letters a to p.
    ASSERT_TRUE(t >= 0 && t < THREADS);
    ++lines[t];
    at = end + 2;
  }
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(lines[t], LINES) << t;
}

}  // namespace
}  // namespace orvane
