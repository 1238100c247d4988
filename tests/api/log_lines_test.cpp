// What the start-up and the opens tell a log server, received over the socket.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/open_handle.h"
#include "api/process.h"
#include "api/startup.h"
#include "description/content_id.h"
#include "diag/channel_hash.h"
#include "diag/log_client.h"
#include "process/test_process.h"
#include "support/description_builder.h"
#include "support/log_server.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::LogRecord;

constexpr std::uint32_t BAD = 0xFFFFFFFFu;

// A message line without its time prefix, or the record as it is when it is none.
std::string Message(const LogRecord& r) {
  static const std::regex line("\\d\\d:\\d\\d:\\d\\d  ([\\s\\S]*)\r\n");
  std::smatch match;
  if (r.type == LogRecord::TEXT && std::regex_match(r.payload, match, line)) return match[1];
  return r.type == LogRecord::CHANNEL_NAME ? "[name]" : r.payload;
}

class LogLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server.error(), 0u);
    os.facts.executablePath = folder.Child(u"host.exe");
    ASSERT_TRUE(process.Renew());
  }
  void TearDown() override {
    for (std::uint32_t h : open) ApiClose(h);
  }

  std::uint32_t Open(std::uint32_t n, std::uint32_t flags, std::vector<std::uint8_t> image) {
    ContentId id{};
    std::memcpy(id.bytes, &n, 4);
    id.bytes[8] = 0x10;
    std::uint32_t h = ApiOpen(&id, flags, image.data());
    if (h != BAD) open.push_back(h);
    return h;
  }

  test::TestLogServer server;
  test::ScopedTestOs os;
  test::ScopedProcess process;  // after the layer: torn down under it
  test::TempFolder folder;
  std::vector<std::uint32_t> open;
};

TEST_F(LogLinesTest, StartUpSendsTheStreamStartAndTheConfigurationWithTheDefaults) {
  StartUp(TheProcess());
  LogPuts(TheProcess().log, 0, "end");  // whatever start-up sent arrived before this
  std::vector<LogRecord> records = server.WaitFor(6);
  ASSERT_EQ(records.size(), 6u);

  EXPECT_EQ(records[0].type, LogRecord::CHANNEL_NAME);
  EXPECT_EQ(records[0].length, 36);
  EXPECT_EQ(records[0].payload.size(), 36u);
  EXPECT_TRUE(
      std::regex_match(records[1].payload,
                       std::regex("<ovlog 1\\.10\\.4\\.27>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d</ovlog>\r\n\r\n")))
      << records[1].payload;
  std::vector<std::string> lines;
  for (const LogRecord& r : records) {
    EXPECT_EQ(r.hash, ChannelHash(u"orvane.log", 10));
    EXPECT_EQ(r.size, 8u + r.length);
    if (r.type == LogRecord::TEXT) lines.push_back(Message(r));
  }
  lines.erase(lines.begin());  // the header line
  EXPECT_EQ(lines,
            (std::vector<std::string>{"no_buffering: small files", "writethrough: yes", "block cache: 128 M", "end"}));
}

TEST_F(LogLinesTest, OnlyAWritableOpenReportsTheSectorSize) {
  test::VolumeFacts d;
  d.physicalSector = 8192;
  os.facts.volumes[u'D'] = d;
  const auto image = test::DescriptionBuilder(u"D:\\data").AddPieces(1, 100).Image();
  ASSERT_NE(Open(1, OV_GENERIC_READ, image), BAD);
  ASSERT_NE(Open(2, OV_GENERIC_READ | OV_GENERIC_WRITE, image), BAD);
  ASSERT_NE(Open(3, OV_GENERIC_READ, image), BAD);
  ASSERT_NE(Open(4, OV_GENERIC_ALL, image), BAD);
  LogPuts(TheProcess().log, 0, "end");
  std::vector<LogRecord> records = server.WaitFor(8);
  std::vector<std::string> messages;
  for (std::size_t i = 5; i < records.size(); ++i) messages.push_back(Message(records[i]));
  EXPECT_EQ(messages, (std::vector<std::string>{"sector sz: 8192", "sector sz: 8192", "end"}));
}

// The logport setting moves the module to a server of its own: that port and the name
// that goes with it. A value that names no port leaves the address in force.
TEST_F(LogLinesTest, TheLogPortSettingChoosesTheServer) {
  test::TestLogServer portNamed(test::PortNamedLogServerAddress());
  ASSERT_EQ(portNamed.error(), 0u);
  const std::string digits = std::to_string(portNamed.port());
  EXPECT_EQ(portNamed.eventName(), u"Global\\ovlogserver-" + std::u16string(digits.begin(), digits.end()));
  const std::u16string ownName = LogServerEventName();
  const std::uint16_t ownPort = LogServerPort();
  struct Case {
    std::string line;
    bool toPortNamed;
  } cases[] = {
      {"logport=" + std::to_string(portNamed.port()), true},
      {"", false},
      {"logport=0", false},
      {"logport=65536", false},
      {"logport=-1", false},
      {"logport=none", false},
  };
  std::size_t portNamedSeen = 0, ownSeen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(process.Renew());
    folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\n" + c.line + "\r\n");
    StartUp(TheProcess());
    LogPuts(TheProcess().log, 0, "end");
    test::TestLogServer& to = c.toPortNamed ? portNamed : server;
    std::size_t& seen = c.toPortNamed ? portNamedSeen : ownSeen;
    seen += 6;  // name, header, three configuration lines, "end"
    std::vector<LogRecord> records = to.WaitFor(seen);
    ASSERT_EQ(records.size(), seen);
    EXPECT_EQ(Message(records.back()), "end");
    EXPECT_EQ(LogServerPort(), c.toPortNamed ? portNamed.port() : ownPort);
    // The other server heard nothing of this start-up.
    EXPECT_EQ((c.toPortNamed ? server : portNamed).WaitFor(0, 0).size(), c.toPortNamed ? ownSeen : portNamedSeen);
  }
  ASSERT_TRUE(process.Renew());
  EXPECT_EQ(LogServerEventName(), ownName);  // the reset puts the process's own address back
}

TEST_F(LogLinesTest, AProcessWithoutSettingsPathSendsNothing) {
  os.facts.executablePath = u"host.exe";  // no backslash: no settings file, no channel
  const auto image = test::DescriptionBuilder(u"D:\\data").AddPieces(1, 100).Image();
  ASSERT_NE(Open(5, OV_GENERIC_READ | OV_GENERIC_WRITE, image), BAD);
  EXPECT_EQ(os.faults.Calls(test::OsCall::OpenUdpSocket), 0);
  EXPECT_EQ(os.faults.Calls(test::OsCall::OpenNamedEvent), 0);
}

}  // namespace
}  // namespace orvane
