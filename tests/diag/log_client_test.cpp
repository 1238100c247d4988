/*
 * Checks what the log client sends, datagram by datagram, with UDP traffic captured and the
 * server's event simulated. The first message that gets through opens a socket and sends a
 * channel-name record and a header line ahead of its own text; later ones add one text record
 * apiece until the server stops or the client is shut down. Tests call the client's free
 * functions, parse the captured bytes into Record values and compare these and the fault layer's
 * call counts with what is expected. The fixture installs the layers and names the channel before
 * a test body runs.
 */
#include "diag/log_client.h"
#include "utf16le.h"

#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diag/channel_hash.h"
#include "diag/fixed_time_os.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::OsCall;

// 18 characters, so 36 bytes in UTF-16 without a terminator. The channel hash covers only the last
// part, the 10 characters of "orvane.log".
constexpr char16_t CHANNEL[] = u"c:\\temp\\orvane.log";
constexpr char PREFIX[] = "07:05:01  ";  // the fixed clock's time of day

// A datagram is an 8-byte little-endian header (hash 4, type 2, length 2) followed by the payload.
// In these tests type 1 is the channel name, 2 the closing record and 3 text.
struct Record {
  std::uint32_t hash;
  std::uint16_t type;
  std::uint16_t length;
  std::string payload;
  std::size_t size;  // of the whole datagram
  std::uint16_t port;
};

// A datagram too short for a header keeps zeros in the parsed fields, so the comparisons fail
// instead of reading past its end.
Record Parse(const test::Datagram& d) {
  const std::vector<std::uint8_t>& b = d.bytes;
  Record r{};
  r.size = b.size();
  r.port = d.port;
  if (b.size() < 8) return r;
  // The top byte is widened before the shift; as a promoted int, a value of 0x80 or more would run
  // into the sign bit.
  r.hash = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
  r.type = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
  r.length = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
  // Takes what really arrived rather than length bytes, so a header that disagrees with its
  // payload shows up in the tests.
  r.payload.assign(b.begin() + 8, b.end());
  return r;
}

using test::Utf16Le;

class LogClientTest : public ::testing::Test {
 protected:
  // The layer is installed before the client is made and used, so the calls it makes run on the
  // fixed clock and are counted by the fault layer.
  LogClientTest() : clock_(&os.faults) {
    os.facts.captureUdp = true;
    os.facts.logServerRunning = true;
    InstallOs(&clock_);
    ClearLogChannel();
    SetLogChannel(client(), CHANNEL);
  }
  // The stream's handles are closed by the layer that made them.
  ~LogClientTest() override {
    client_.reset();
    InstallOs(&os.faults);
  }

  LogClient& client() { return *client_; }
  // A client as at load: no channel, no stream, no server event.
  void ClearLogChannel() {
    // Reset first, because assigning straight away would build the new client while the old one
    // still held its stream.
    client_.reset();
    client_ = std::make_unique<LogClient>();
  }

  std::vector<Record> Sent() const {
    std::vector<Record> records;
    for (const test::Datagram& d : os.facts.datagrams) records.push_back(Parse(d));
    return records;
  }
  std::size_t SentCount() const { return os.facts.datagrams.size(); }
  // Needs at least one captured datagram, since back() on an empty list is undefined.
  Record Last() const { return Parse(os.facts.datagrams.back()); }

  // Expects the two start records at index at. An ASSERT that fails here leaves only this helper,
  // not the calling test, so callers check the record count themselves first.
  void ExpectStreamStart(const std::vector<Record>& records, std::size_t at) {
    ASSERT_GE(records.size(), at + 2);
    const std::uint32_t hash = ChannelHash(u"orvane.log", 10);
    const Record& name = records[at];
    EXPECT_EQ(name.type, 1);
    EXPECT_EQ(name.length, 36);
    EXPECT_EQ(name.size, 44u);
    EXPECT_EQ(name.hash, hash);
    EXPECT_EQ(name.payload, Utf16Le(CHANNEL));
    const Record& header = records[at + 1];
    EXPECT_EQ(header.type, 3);
    EXPECT_EQ(header.hash, hash);
    EXPECT_EQ(header.payload, "<ovlog 1.10.4.27>2024-03-09 07:05:01</ovlog>\r\n\r\n");
    // 17 for the opening tag, 19 for date and time, 8 for the closing tag and 4 for the two line
    // ends make 48; the 8-byte header brings the datagram to 56.
    EXPECT_EQ(header.length, 48);
    EXPECT_EQ(header.size, 56u);
  }

  test::ScopedTestOs os;

 private:
  // Declared after os, whose fault layer it wraps.
  test::FixedTimeOs clock_;
  std::unique_ptr<LogClient> client_;
};

TEST_F(LogClientTest, FirstMessageStartsTheStream) {
  LogPrintf(client(), 0, "sector sz: %u", 4096u);
  std::vector<Record> records = Sent();
  ASSERT_EQ(records.size(), 3u);
  ExpectStreamStart(records, 0);
  EXPECT_EQ(records[2].type, 3);
  EXPECT_EQ(records[2].hash, records[0].hash);
  EXPECT_EQ(records[2].payload, std::string(PREFIX) + "sector sz: 4096\r\n");
  EXPECT_EQ(records[2].size, 8u + records[2].length);
  // 61166 in the module; a test process has a port of its own.
  for (const Record& r : records) EXPECT_EQ(r.port, LogServerPort());

  // The stream goes on: one datagram per message, no new socket, no new event.
  LogPuts(client(), 0, "writethrough: yes");
  ASSERT_EQ(SentCount(), 4u);
  EXPECT_EQ(Last().payload, std::string(PREFIX) + "writethrough: yes\r\n");
  EXPECT_EQ(os.faults.Calls(OsCall::OpenUdpSocket), 1);
  EXPECT_EQ(os.faults.Calls(OsCall::OpenNamedEvent), 1);
}

TEST_F(LogClientTest, ChannelIsNamedWithLevelLimitOne) {
  LogChannel channel = CurrentLogChannel(client());
  EXPECT_EQ(channel.name, CHANNEL);
  EXPECT_EQ(channel.nameBytes, 36);
  EXPECT_EQ(channel.levelLimit, 1);
  EXPECT_EQ(channel.hash, ChannelHash(u"orvane.log", 10));

  ClearLogChannel();
  channel = CurrentLogChannel(client());
  // Without a name the limit is 0, so the 1 seen above comes from naming the channel.
  EXPECT_TRUE(channel.name.empty());
  EXPECT_EQ(channel.levelLimit, 0);
}

TEST_F(LogClientTest, StoppedServerGetsNothingAndNoSocket) {
  os.facts.logServerRunning = false;
  LogPrintf(client(), 0, "sector sz: %u", 512u);
  LogPuts(client(), 0, "writethrough: no");
  EXPECT_EQ(SentCount(), 0u);
  EXPECT_EQ(os.faults.Calls(OsCall::OpenUdpSocket), 0);
  EXPECT_FALSE(LogBegin(client(), 0));
}

TEST_F(LogClientTest, MissingServerEventIsLookedForByEachMessage) {
  os.faults.Fail({OsCall::OpenNamedEvent, err::FILE_NOT_FOUND, 0, 2, {}});
  LogPuts(client(), 0, "one");
  LogPuts(client(), 0, "two");
  EXPECT_EQ(SentCount(), 0u);
  EXPECT_EQ(os.faults.Calls(OsCall::OpenUdpSocket), 0);

  LogPuts(client(), 0, "three");  // the server has appeared
  // One lookup per message: a missing event is not remembered as missing, while one that was found
  // is kept open.
  EXPECT_EQ(os.faults.Calls(OsCall::OpenNamedEvent), 3);
  std::vector<Record> records = Sent();
  ASSERT_EQ(records.size(), 3u);
  ExpectStreamStart(records, 0);
  EXPECT_EQ(records[2].payload, std::string(PREFIX) + "three\r\n");
}

TEST_F(LogClientTest, ServerThatGoesAwayEndsTheStreamAndOneThatReturnsGetsANewOne) {
  LogPuts(client(), 0, "first");
  ASSERT_EQ(SentCount(), 3u);

  // The client finds out on its next message, which is lost and closes the socket.
  os.facts.logServerRunning = false;
  LogPuts(client(), 0, "lost");
  EXPECT_EQ(SentCount(), 3u);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseUdpSocket), 1);

  os.facts.logServerRunning = true;
  LogPuts(client(), 0, "back");
  std::vector<Record> records = Sent();
  ASSERT_EQ(records.size(), 6u);
  // The second stream begins at index 3, after the three records of the first, and repeats both
  // start records on a new socket.
  ExpectStreamStart(records, 3);
  EXPECT_EQ(records[5].payload, std::string(PREFIX) + "back\r\n");
  EXPECT_EQ(os.faults.Calls(OsCall::OpenUdpSocket), 2);
  EXPECT_EQ(os.faults.Calls(OsCall::OpenNamedEvent), 1);  // the event stays open
}

TEST_F(LogClientTest, SocketThatCannotBeMadeIsTriedAgainByTheNextMessage) {
  os.faults.Fail({OsCall::OpenUdpSocket, 10055, 0, 1, {}});
  LogPuts(client(), 0, "dropped");
  EXPECT_EQ(SentCount(), 0u);
  LogPuts(client(), 0, "sent");
  std::vector<Record> records = Sent();
  ASSERT_EQ(records.size(), 3u);
  ExpectStreamStart(records, 0);
  // The text right after the start records is the second message, so the dropped one was not held
  // back for later.
  EXPECT_EQ(records[2].payload, std::string(PREFIX) + "sent\r\n");
}

TEST_F(LogClientTest, NothingIsSentBeforeTheChannelIsNamed) {
  ClearLogChannel();
  LogPrintf(client(), 0, "sector sz: %u", 4096u);
  LogPuts(client(), 0, "writethrough: yes");
  EXPECT_FALSE(LogBegin(client(), 0));
  EXPECT_EQ(SentCount(), 0u);
  // Not even the server event is looked for, so an unnamed channel costs no system call of that
  // kind.
  EXPECT_EQ(os.faults.Calls(OsCall::OpenNamedEvent), 0);
}

TEST_F(LogClientTest, LevelsAboveTheLimitAreDropped) {
  LogPuts(client(), 1, "level one");
  LogPuts(client(), 2, "expand file");
  LogPrintf(client(), 2, "w(s) %x", 0x10u);
  // The largest unsigned level must be dropped too; compared as a signed number it would be -1 and
  // pass the limit of 1.
  LogPrintf(client(), 0xFFFFFFFFu, "w(s) %x", 0x10u);
  std::vector<Record> records = Sent();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].payload, std::string(PREFIX) + "level one\r\n");
}

TEST_F(LogClientTest, BeginAndEndSendNothingButStartTheStream) {
  // A successful LogBegin holds the client's lock until LogEnd, so the two must be paired.
  ASSERT_TRUE(LogBegin(client(), 0));
  LogEnd(client());
  EXPECT_EQ(SentCount(), 2u);     // only the stream start
  LogPuts(client(), 0, "after");  // the lock was given back
  EXPECT_EQ(SentCount(), 3u);
}

struct CutCase {
  const char* label;
  std::string text;
  bool formatted;  // through LogPrintf(client(), "%s") rather than LogPuts
  // The whole payload: 10 bytes of time prefix, the text kept, and CR LF where it is added.
  std::size_t payloadBytes;
};

TEST_F(LogClientTest, TextIsCutAndEndedWithCrLfUnlessItEndsWithALineFeed) {
  const std::string longText(2000, 'a');
  // At most 1546 bytes of text are kept. 2000 letters give 10 + 1546 + 2 = 1558; 1545 letters and
  // a line feed fit exactly and need no CR LF, giving 1556; with 1546 letters the line feed is cut
  // off, so CR LF is added and the result is 1558 again.
  const CutCase cases[] = {
      {"long formatted", longText, true, 1558},
      {"long plain", longText, false, 1558},
      {"line feed formatted", "abc\n", true, 14},
      {"line feed plain", "abc\n", false, 14},
      {"line feed at the cut", std::string(1545, 'b') + "\n", false, 1556},
      {"line feed beyond the cut", std::string(1546, 'b') + "\n", true, 1558},
      {"one short of the cut", std::string(1545, 'c'), true, 1557},
      {"empty", "", false, 12},
      {"empty formatted", "", true, 12},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.formatted)
      LogPrintf(client(), 0, "%s", c.text.c_str());
    else
      LogPuts(client(), 0, c.text.c_str());
    Record r = Last();
    // The cut comes before the look at the last character, which decides whether a line feed
    // beyond the cut counts. For an empty text that character is the prefix's space, so CR LF is
    // added.
    std::string text = std::string(PREFIX) + c.text.substr(0, 1546);
    if (text.back() != '\n') text += "\r\n";
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.length, c.payloadBytes);
    EXPECT_EQ(r.size, 8 + c.payloadBytes);
    EXPECT_EQ(r.payload, text);
  }
}

TEST_F(LogClientTest, FailedFormattingNeverSendsBytesOfAnEarlierMessage) {
  // Leaves 1500 recognisable bytes behind, so that any reuse of old buffer content by the next
  // message would show as an X.
  LogPuts(client(), 0, std::string(1500, 'X').c_str());
  // A character the C locale cannot convert makes the formatting fail.
  LogPrintf(client(), 0, "ok %ls", L"\u4e2d\u6587");
  Record r = Last();
  EXPECT_EQ(r.payload.rfind(PREFIX, 0), 0u);
  EXPECT_EQ(r.payload.find('X'), std::string::npos);
  EXPECT_EQ(r.payload.find('\0'), std::string::npos);
  EXPECT_EQ(r.payload.substr(r.payload.size() - 2), "\r\n");
  EXPECT_EQ(r.size, 8u + r.length);
}

TEST_F(LogClientTest, ShutdownSendsTheClosingRecordAndEndsEverything) {
  LogPuts(client(), 0, "last");
  // Taken after the stream is up, so the difference covers the shutdown alone.
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  LogShutdown(client());
  ASSERT_EQ(SentCount(), 4u);
  Record close = Last();
  // The 8-byte header and 8 bytes of payload.
  EXPECT_EQ(close.size, 16u);
  EXPECT_EQ(close.type, 2);
  EXPECT_EQ(close.length, 8);
  EXPECT_EQ(close.hash, ChannelHash(u"orvane.log", 10));
  EXPECT_EQ(close.port, LogServerPort());
  EXPECT_EQ(os.faults.Calls(OsCall::CloseUdpSocket), 1);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore + 1);  // the server event

  // Nothing opens a new stream after unload.
  LogPuts(client(), 0, "too late");
  EXPECT_EQ(SentCount(), 4u);
  EXPECT_EQ(os.faults.Calls(OsCall::OpenUdpSocket), 1);
}

TEST_F(LogClientTest, ShutdownWithoutAStreamSendsNothing) {
  os.facts.logServerRunning = false;
  LogPuts(client(), 0, "dropped");
  LogShutdown(client());
  EXPECT_EQ(SentCount(), 0u);
  // The closing record belongs to an open stream; with no socket ever made there is nothing to
  // end.
  EXPECT_EQ(os.faults.Calls(OsCall::CloseUdpSocket), 0);
}

TEST_F(LogClientTest, ConcurrentMessagesArriveWholeAndOnce) {
  constexpr int THREADS = 8;
  constexpr int MESSAGES = 150;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([this, t, &go] {
      while (!go.load()) std::this_thread::yield();
      for (int m = 0; m < MESSAGES; ++m) {
        // The lengths vary from message to message and some pass the cut: thread 0, message 99
        // gets 1683 bytes of padding, while thread 7, message 149 gets 3450 % 1700 = 50.
        std::string padding(static_cast<std::size_t>((t * 131 + m * 17) % 1700), char('a' + t));
        if (m % 2)
          LogPrintf(client(), 0, "t%d m%d %s", t, m, padding.c_str());
        else
          LogPuts(client(), 0, ("t" + std::to_string(t) + " m" + std::to_string(m) + " " + padding).c_str());
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  std::vector<Record> records = Sent();
  // 8 * 150 = 1200 messages and only 2 start records, so threads racing to be first still open a
  // single stream.
  ASSERT_EQ(records.size(), 2u + THREADS * MESSAGES);
  ExpectStreamStart(records, 0);
  std::set<std::pair<int, int>> seen;
  for (std::size_t i = 2; i < records.size(); ++i) {
    const Record& r = records[i];
    ASSERT_EQ(r.size, 8u + r.length);
    ASSERT_EQ(r.type, 3);
    ASSERT_EQ(r.payload.rfind(PREFIX, 0), 0u);
    int t = -1, m = -1;
    // Skips the 10-byte prefix and reads back which thread and message this is. The whole text is
    // then rebuilt from the two numbers, so bytes mixed in from another message cannot match.
    ASSERT_EQ(std::sscanf(r.payload.c_str() + 10, "t%d m%d", &t, &m), 2) << r.payload.substr(0, 40);
    std::string padding(static_cast<std::size_t>((t * 131 + m * 17) % 1700), char('a' + t));
    std::string text = std::string(PREFIX) + "t" + std::to_string(t) + " m" + std::to_string(m) + " " + padding;
    // 1556 is the prefix's 10 bytes plus the 1546 of text that are kept; no text here ends in a
    // line feed, so CR LF always follows.
    text = text.substr(0, 1556) + "\r\n";
    ASSERT_EQ(r.payload, text);
    // insert reports false for a pair already seen, which catches a message sent twice; the size
    // check after the loop catches a lost one.
    EXPECT_TRUE(seen.insert({t, m}).second);
  }
  EXPECT_EQ(seen.size(), std::size_t(THREADS * MESSAGES));
}

}  // namespace
}  // namespace orvane
