/*
 * Runs the process start-up over a fake system layer and compares the settings, the block cache
 * size and the log lines it yields with those expected for a given settings file, environment
 * variable or executable path. StartUp takes effect once per process, so the settings file and
 * facts must be in place before it, and tests that loop over cases renew the process for each one.
 * Log lines are read back from the datagrams the layer captured. The last tests need no start-up:
 * they give made-up volume facts to the sector probe and count the system calls made when the
 * volume functions are bound.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api/process.h"
#include "api/startup.h"
#include "cache/block_cache.h"
#include "config/settings.h"
#include "process/test_process.h"
#include "registry/completion_port.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::OsCall;

// Log lines the start-up sent, as text.
std::vector<std::string> TextLines(const test::FakeFacts& facts) {
  std::vector<std::string> lines;
  for (const auto& d : facts.datagrams) {
    // The length check comes first, as byte 4 is read next and the text starts at byte 8. Only
    // datagrams with 3 in byte 4 are kept.
    if (d.bytes.size() < 8 || d.bytes[4] != 3) continue;
    std::string text(d.bytes.begin() + 8, d.bytes.end());
    if (text.rfind("<ovlog", 0) == 0) continue;
    // Takes off 10 characters in front and 2 at the end, so a text of 30 characters yields 18. The
    // text must have at least 12.
    lines.push_back(text.substr(10, text.size() - 12));  // time prefix and CR LF off
  }
  return lines;
}

// Writes no settings file itself, so a test that does not call WriteSettings sees the defaults.
class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os.facts.executablePath = folder.Child(u"host.exe");
    // Without capturing there would be no datagrams for TextLines to read.
    os.facts.captureUdp = true;
    os.facts.logServerRunning = true;
    ASSERT_TRUE(process.Renew());
  }

  // Only writes the file. A process that has already started keeps its values until it is renewed
  // and started again.
  void WriteSettings(const std::string& net) { folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\n" + net); }

  test::ScopedTestOs os;
  test::ScopedProcess process;  // after the layer: torn down under it
  test::TempFolder folder;
};

TEST_F(StartUpTest, NoSettingsFileGivesTheKeyDefaults) {
  StartUp(TheProcess());
  const Settings& s = TheProcess().settings;
  EXPECT_EQ(s.descriptionRoot, u"");
  EXPECT_EQ(s.sparse, 1);
  EXPECT_EQ(s.blockCacheMiB, 128);
  EXPECT_EQ(s.fileCacheLimit, 256);
  EXPECT_EQ(s.writeFlags, 5u);
  EXPECT_EQ(s.smallFileBytes, 2048u * 1024);
  EXPECT_EQ(s.readThrottle, 100u);
  EXPECT_EQ(s.writeThrottle, 100u);
  EXPECT_EQ(s.descriptionKey, DEFAULT_DESCRIPTION_KEY);
  EXPECT_EQ(s.logPort, 0u);  // the built-in log address stays
  EXPECT_EQ(BlockCacheSizeBytes(TheProcess().pool), 128u << 20);
  // Write flags of 5 are logged as small files and writethrough; the flags of 2 in the next test
  // turn both answers round.
  EXPECT_EQ(TextLines(os.facts),
            (std::vector<std::string>{"no_buffering: small files", "writethrough: yes", "block cache: 128 M"}));
}

TEST_F(StartUpTest, EveryKeyIsRead) {
  WriteSettings(
      "cf=D:\\store\r\nsparse=2\r\nblockcache=100\r\nfilecache=7\r\nwriteflags=2\r\nsmallsize=16\r\n"
      "read_time=0\r\nwrite_time=50\r\ndesckey=0011223344556677\r\nlogport=40123\r\n");
  StartUp(TheProcess());
  const Settings& s = TheProcess().settings;
  EXPECT_EQ(s.descriptionRoot, u"D:\\store");
  EXPECT_EQ(s.sparse, 2);
  EXPECT_EQ(s.blockCacheMiB, 100);
  // The pool is rounded up from 100 to 128 MiB, while the setting and the log line keep the 100
  // that was asked for.
  EXPECT_EQ(BlockCacheSizeBytes(TheProcess().pool), 128u << 20);
  EXPECT_EQ(s.fileCacheLimit, 7);
  EXPECT_EQ(s.writeFlags, 2u);
  EXPECT_EQ(s.smallFileBytes, 16u * 1024);
  EXPECT_EQ(s.readThrottle, 0u);
  EXPECT_EQ(s.writeThrottle, 50u);
  // The 16 hex digits become 8 bytes in the order they are written.
  EXPECT_EQ(s.descriptionKey, (DescriptionKey{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  EXPECT_EQ(s.logPort, 40123u);
  // The comparison of the log lines below also shows that this loop had datagrams to look at.
  for (const auto& d : os.facts.datagrams) EXPECT_EQ(d.port, 40123u);
  EXPECT_EQ(TextLines(os.facts),
            (std::vector<std::string>{"no_buffering: big files", "writethrough: no", "block cache: 100 M"}));
}

TEST_F(StartUpTest, ValuesAreClampedAndRounded) {
  // smallsize counts KiB and is held between 8 and 65536, so 3 gives 8192 bytes. The pool is
  // capped at 256 MiB, and blockcache=0 gives none. The last member is the number the log line
  // shows, which is the unrounded setting: 1000 for a pool of 256 MiB.
  struct Case {
    const char* line;
    std::uint32_t smallBytes;
    std::uint64_t poolBytes;
    int blockcache;
  } cases[] = {
      {"smallsize=3\r\n", 8 * 1024, 128u << 20, 128},
      {"smallsize=0\r\n", 8 * 1024, 128u << 20, 128},
      {"smallsize=4294967295\r\n", 65536u * 1024, 128u << 20, 128},  // -1 as unsigned: capped
      {"smallsize=99999999\r\n", 65536u * 1024, 128u << 20, 128},
      {"blockcache=0\r\n", 2048 * 1024, 0, 0},
      {"blockcache=1000\r\n", 2048 * 1024, 256u << 20, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(process.Renew());
    // Lines of the case before would otherwise be counted too, and index 2 would still name the
    // old block cache line.
    os.facts.datagrams.clear();
    WriteSettings(c.line);
    StartUp(TheProcess());
    EXPECT_EQ(TheProcess().settings.smallFileBytes, c.smallBytes);
    EXPECT_EQ(BlockCacheSizeBytes(TheProcess().pool), c.poolBytes);
    ASSERT_EQ(TextLines(os.facts).size(), 3u);
    EXPECT_EQ(TextLines(os.facts)[2], "block cache: " + std::to_string(c.blockcache) + " M");
  }
}

TEST_F(StartUpTest, MalformedDescriptionKeyCountsAsMissing) {
  // One key has 14 digits, one 17, and one has the right 16 but with a G among them. None is
  // padded, cut or used in part.
  for (const char* key :
       {"desckey=00112233445566\r\n", "desckey=00112233445566778\r\n", "desckey=0011223344556G77\r\n"}) {
    ASSERT_TRUE(process.Renew());
    WriteSettings(key);
    StartUp(TheProcess());
    EXPECT_EQ(TheProcess().settings.descriptionKey, DEFAULT_DESCRIPTION_KEY) << key;
  }
}

TEST_F(StartUpTest, WithoutAnExecutablePathTheNoFileColumnApplies) {
  // Neither an empty path nor a bare file name tells a folder to look in. The values differ from
  // those of a missing file: 512 cached files instead of 256, and no pool instead of 128 MiB.
  for (const std::u16string& exe : {std::u16string(), std::u16string(u"host.exe")}) {
    ASSERT_TRUE(process.Renew());
    os.facts.datagrams.clear();
    os.facts.executablePath = exe;
    StartUp(TheProcess());
    const Settings& s = TheProcess().settings;
    EXPECT_EQ(s.sparse, 0);
    EXPECT_EQ(s.fileCacheLimit, 512);
    EXPECT_EQ(s.writeFlags, 5u);
    EXPECT_EQ(s.smallFileBytes, 0u);
    EXPECT_EQ(s.readThrottle, 0u);
    EXPECT_EQ(s.writeThrottle, 0u);
    EXPECT_EQ(BlockCacheSizeBytes(TheProcess().pool), 0u);
    EXPECT_TRUE(os.facts.datagrams.empty());  // no channel, nothing sent
  }
}

// ORVANE_APPDATA names the folder whose conf\vorn.ini is read instead of the one beside
// the executable; it serves a host whose executable path is unknown as well.
TEST_F(StartUpTest, TheDataFolderVariableNamesWhereTheSettingsFileIs) {
  WriteSettings("filecache=11\r\n");
  folder.WriteFile(u"elsewhere\\conf\\vorn.ini", "[NET]\r\nfilecache=22\r\n");
  // The two files hold 11 and 22, so the value tells which was read. The 256 of the last case is
  // the key default: a variable naming a folder without a file does not fall back to the file
  // beside the executable.
  struct Case {
    const char* label;
    std::u16string variable;  // empty: unset
    std::u16string executable;
    std::int32_t fileCache;
  } cases[] = {
      {"unset", u"", folder.Child(u"host.exe"), 11},
      {"set", folder.Child(u"elsewhere"), folder.Child(u"host.exe"), 22},
      {"set with a trailing backslash", folder.Child(u"elsewhere\\"), folder.Child(u"host.exe"), 22},
      {"set, no executable path", folder.Child(u"elsewhere"), u"", 22},
      {"set to a folder without a settings file", folder.Child(u"nothing"), folder.Child(u"host.exe"), 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(process.Renew());
    // The facts outlive the renewed process, so the variable of the case before must be removed by
    // hand.
    os.facts.environmentPaths.clear();
    if (!c.variable.empty()) os.facts.environmentPaths[u"ORVANE_APPDATA"] = c.variable;
    os.facts.executablePath = c.executable;
    StartUp(TheProcess());
    EXPECT_EQ(TheProcess().settings.fileCacheLimit, c.fileCache);
  }
}

TEST_F(StartUpTest, RunsOnceAndReadsTheFileOnce) {
  WriteSettings("filecache=11\r\n");
  std::vector<std::thread> opens;
  // Eight threads race for the first start-up. Whichever wins, the values must be complete once
  // all have returned.
  for (int i = 0; i < 8; ++i) opens.emplace_back([] { StartUp(TheProcess()); });
  for (auto& t : opens) t.join();
  EXPECT_EQ(TheProcess().settings.fileCacheLimit, 11);
  WriteSettings("filecache=22\r\n");
  StartUp(TheProcess());
  EXPECT_EQ(TheProcess().settings.fileCacheLimit, 11);
  // Nine calls in all, yet only the three lines of a single start-up.
  EXPECT_EQ(TextLines(os.facts).size(), 3u);
}

// A start-up that ran out of memory runs again at the next open, on the port and
// thread it made the first time.
TEST_F(StartUpTest, CompletionPortSurvivesARestart) {
  // The fault applies to one call, so the first start-up fails and the second gets past it.
  os.faults.Fail({OsCall::GetEnvironmentPath, err::NOT_ENOUGH_MEMORY, 0, 1, {}});
  EXPECT_FALSE(StartUp(TheProcess()));
  OsHandle port = TheProcess().completion.port;
  EXPECT_TRUE(IsValidHandle(port));
  EXPECT_TRUE(StartUp(TheProcess()));
  EXPECT_EQ(TheProcess().completion.port, port);
  // Counted over both attempts: the second one made neither a new port nor a new thread.
  EXPECT_EQ(os.faults.Calls(OsCall::CreateCompletionPort), 1);
  EXPECT_EQ(os.faults.Calls(OsCall::StartThread), 1);
}

struct ProbeCase {
  const char* name;
  test::VolumeFacts facts;
  std::uint32_t expected;
};

class ProbeSectorSizeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeSectorSizeTest, PicksThePhysicalSectorOnlyWhenSane) {
  test::ScopedTestOs os;
  os.facts.volumes[u'D'] = GetParam().facts;
  EXPECT_EQ(ProbeSectorSize(u'D'), GetParam().expected);
  // The facts are stored under the capital letter, so the small one must be folded to it.
  EXPECT_EQ(ProbeSectorSize(u'd'), GetParam().expected);
}

// The error codes default to 0, which lets the matching query answer; a non-zero one makes it
// fail.
test::VolumeFacts Volume(std::uint32_t spc, std::uint32_t bps, std::uint32_t physical, std::uint32_t clusterError = 0,
                         std::uint32_t volumeError = 0, std::uint32_t diskError = 0) {
  test::VolumeFacts v;
  v.sectorsPerCluster = spc;
  v.bytesPerSector = bps;
  v.physicalSector = physical;
  v.clusterError = clusterError;
  v.volumeError = volumeError;
  v.diskError = diskError;
  return v;
}

// The fallback is the cluster, sectors times bytes: 8 * 512 = 4096. The physical sector wins only
// as a power of two that is a multiple of the cluster and not too large. So 8192 is taken over
// 4096, while 6144, six times 1024 but no power of two, leaves 1024. A failed volume or disk query
// leaves the cluster as well, 4 * 512 = 2048 for noVolumeDevice.
INSTANTIATE_TEST_SUITE_P(Volumes, ProbeSectorSizeTest,
                         ::testing::Values(ProbeCase{"physical8192", Volume(8, 512, 8192), 8192},
                                           ProbeCase{"physical512BelowCluster", Volume(8, 512, 512), 4096},
                                           ProbeCase{"physical4100NotMultiple", Volume(8, 512, 4100), 4096},
                                           ProbeCase{"physical6144NotPowerOfTwo", Volume(2, 512, 6144), 1024},
                                           ProbeCase{"physicalHuge", Volume(8, 512, 1u << 20), 4096},
                                           ProbeCase{"noClusterAnswer", Volume(8, 512, 512, 5), 4096},
                                           ProbeCase{"noVolumeDevice", Volume(4, 512, 8192, 0, 5), 2048},
                                           ProbeCase{"noDiskAnswer", Volume(16, 512, 8192, 0, 0, 1), 8192}),
                         [](const ::testing::TestParamInfo<ProbeCase>& item) { return std::string(item.param.name); });

TEST(BindVolumeFunctions, BindsOnceAndRequestsThePrivilegeOnlyWithValidData) {
  test::ScopedTestOs os;
  VolumeSupport support;
  const VolumeSupport& first = BindVolumeFunctions(support);
  EXPECT_TRUE(first.bound);
  // The second call must return the same object without searching for the functions again, which
  // the count of 1 below confirms.
  EXPECT_EQ(&BindVolumeFunctions(support), &first);
  EXPECT_EQ(os.faults.Calls(OsCall::FindVolumeFunctions), 1);
  // The expected count follows what the binding found, so the test holds on systems with and
  // without that function.
  EXPECT_EQ(os.faults.Calls(OsCall::EnableVolumePrivilege), support.validData ? 1 : 0);
}

}  // namespace
}  // namespace orvane
