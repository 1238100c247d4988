// The log client against a real server on this process's own address: what arrives
// over the socket, stream by stream.
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "diag/channel_hash.h"
#include "diag/fixed_time_os.h"
#include "diag/log_client.h"
#include "support/log_server.h"
#include "support/test_os.h"
#include "utf16le.h"

namespace orvane {
namespace {

using test::LogRecord;

constexpr char16_t CHANNEL[] = u"c:\\temp\\orvane.log";
const std::string PREFIX = "07:05:01  ";  // the fixed clock's time of day
const std::string HEADER = "<ovlog 1.10.4.27>2024-03-09 07:05:01</ovlog>\r\n\r\n";

std::uint32_t ChannelHashOfName() { return ChannelHash(u"orvane.log", 10); }

using test::Utf16Le;

// The text of each record from `from` on; a channel name shows as "[name]" and a
// closing record as "[close]", so a whole exchange compares as one list.
std::vector<std::string> Texts(const std::vector<LogRecord>& records, std::size_t from = 0) {
  std::vector<std::string> texts;
  for (std::size_t i = from; i < records.size(); ++i) {
    const LogRecord& r = records[i];
    texts.push_back(r.type == LogRecord::CHANNEL_NAME ? "[name]" : r.type == LogRecord::CLOSE ? "[close]" : r.payload);
  }
  return texts;
}

class LogServerTest : public ::testing::Test {
 protected:
  LogServerTest() : clock_(&os.faults) {
    InstallOs(&clock_);
    ClearLogChannel();
    SetLogChannel(client(), CHANNEL);
  }
  ~LogServerTest() override {
    client_.reset();
    InstallOs(&os.faults);
  }

  LogClient& client() { return *client_; }
  // A client as at load: no channel, no stream, no server event.
  void ClearLogChannel() {
    client_.reset();
    client_ = std::make_unique<LogClient>();
  }

  void SetUp() override { ASSERT_EQ(server.error(), 0u); }

  // The records after `count` more have arrived.
  std::vector<LogRecord> Await(std::size_t count) {
    std::vector<LogRecord> records = server.WaitFor(count);
    EXPECT_GE(records.size(), count);
    return records;
  }

  test::TestLogServer server;
  test::ScopedTestOs os;

 private:
  test::FixedTimeOs clock_;
  std::unique_ptr<LogClient> client_;
};

TEST(LogServerAddress, ATestProcessUsesItsOwnFromTheStart) {
  // Set before main by the support library, so parallel test processes never meet.
  EXPECT_EQ(LogServerEventName(), test::ProcessLogServerAddress().eventName);
  EXPECT_NE(LogServerEventName(), test::RealLogServerAddress().eventName);
  EXPECT_NE(LogServerPort(), test::RealLogServerAddress().port);
}

TEST_F(LogServerTest, AStreamStartsWithTheChannelNameAndTheHeaderLine) {
  LogPrintf(client(), 0, "sector sz: %u", 4096u);
  LogPuts(client(), 0, "end");
  std::vector<LogRecord> records = Await(4);
  ASSERT_EQ(records.size(), 4u);

  const LogRecord& name = records[0];
  EXPECT_EQ(name.type, LogRecord::CHANNEL_NAME);
  EXPECT_EQ(name.length, 36);
  EXPECT_EQ(name.size, 44u);
  EXPECT_EQ(name.payload, Utf16Le(CHANNEL));
  const LogRecord& header = records[1];
  EXPECT_EQ(header.type, LogRecord::TEXT);
  EXPECT_EQ(header.length, 48);
  EXPECT_EQ(header.payload, HEADER);
  EXPECT_EQ(records[2].payload, PREFIX + "sector sz: 4096\r\n");
  for (const LogRecord& r : records) {
    EXPECT_EQ(r.hash, ChannelHashOfName());
    EXPECT_EQ(r.size, 8u + r.length);
  }
  // One stream: the second message came without new start records.
  EXPECT_EQ(records[3].payload, PREFIX + "end\r\n");
}

TEST_F(LogServerTest, LongTextsAreCutAndLineEndsAddedOnlyWhenMissing) {
  const std::string longText(2000, 'a');
  LogPrintf(client(), 0, "%s", longText.c_str());
  LogPuts(client(), 0, longText.c_str());
  LogPuts(client(), 0, "abc\n");
  LogPrintf(client(), 0, "%s\n", "def");
  std::vector<LogRecord> records = Await(6);
  ASSERT_EQ(records.size(), 6u);
  const std::string cut = PREFIX + std::string(1546, 'a') + "\r\n";
  for (int i : {2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].length, 1558);
    EXPECT_EQ(records[i].size, 1566u);
    EXPECT_EQ(records[i].payload, cut);
  }
  EXPECT_EQ(records[4].payload, PREFIX + "abc\n");
  EXPECT_EQ(records[5].payload, PREFIX + "def\n");
}

TEST_F(LogServerTest, NothingIsSentWhileTheServerIsGoneAndItsReturnStartsANewStream) {
  LogPuts(client(), 0, "first");
  ASSERT_EQ(Await(3).size(), 3u);

  server.Stop();
  LogPuts(client(), 0, "lost");
  LogPrintf(client(), 0, "sector sz: %u", 512u);
  const int socketsBefore = os.faults.Calls(test::OsCall::OpenUdpSocket);
  ASSERT_EQ(server.Start(), 0u);
  LogPuts(client(), 0, "back");
  // The socket listened all along, so anything sent meanwhile would come first.
  std::vector<LogRecord> records = Await(6);
  EXPECT_EQ(Texts(records, 3), (std::vector<std::string>{"[name]", HEADER, PREFIX + "back\r\n"}));
  EXPECT_EQ(os.faults.Calls(test::OsCall::OpenUdpSocket), socketsBefore + 1);
}

TEST_F(LogServerTest, WithoutAServerNoSocketIsMade) {
  server.Stop();
  LogPuts(client(), 0, "nobody listens");
  LogPrintf(client(), 0, "block cache: %u M", 128u);
  EXPECT_EQ(os.faults.Calls(test::OsCall::OpenUdpSocket), 0);
  EXPECT_FALSE(LogBegin(client(), 0));
}

TEST_F(LogServerTest, ShutdownEndsTheStreamWithTheClosingRecord) {
  LogPuts(client(), 0, "last");
  LogShutdown(client());
  std::vector<LogRecord> records = Await(4);
  ASSERT_EQ(records.size(), 4u);
  const LogRecord& close = records[3];
  EXPECT_EQ(close.type, LogRecord::CLOSE);
  EXPECT_EQ(close.length, 8);
  EXPECT_EQ(close.size, 16u);
  EXPECT_EQ(close.hash, ChannelHashOfName());

  // Nothing after the closing record until a channel is named again, which starts anew.
  LogPuts(client(), 0, "too late");
  SetLogChannel(client(), CHANNEL);
  LogPuts(client(), 0, "again");
  records = Await(7);
  EXPECT_EQ(Texts(records, 4), (std::vector<std::string>{"[name]", HEADER, PREFIX + "again\r\n"}));
}

}  // namespace
}  // namespace orvane
