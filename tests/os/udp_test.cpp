// The log client's datagram socket, and the receiving side of tests' log servers.
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "support/log_server.h"

#ifdef _WIN32
#include <winsock2.h>  // after os.h, whose constants its macros would spoil
#endif

namespace orvane {
namespace {

constexpr std::uint32_t TIMED_OUT = 258;  // err::WAIT_TIMEOUT, a macro once <winsock2.h> is in

TEST(Udp, SendsToALoopbackPortWithoutListener) {
#ifdef _WIN32
  WSADATA winsock;  // the host starts Winsock on Windows, never the module
  ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &winsock));
#endif
  OsHandle socket = OS_INVALID_HANDLE;
  ASSERT_EQ(0u, Os().OpenUdpSocket(&socket));
  EXPECT_TRUE(IsValidHandle(socket));
  EXPECT_EQ(0u, Os().SendUdp(socket, 61167, "hello", 5));
  EXPECT_EQ(0u, Os().CloseUdpSocket(socket));
  EXPECT_NE(0u, Os().CloseUdpSocket(socket));
#ifdef _WIN32
  WSACleanup();
#endif
}

TEST(Udp, AServerOnAnyFreePortReceivesWholeDatagramsAndTimesOut) {
  test::StartWinsock();
  OsHandle server = OS_INVALID_HANDLE, client = OS_INVALID_HANDLE;
  ASSERT_EQ(0u, Os().OpenUdpServer(0, &server));
  std::uint16_t port = 0;
  ASSERT_EQ(0u, Os().GetUdpPort(server, &port));
  EXPECT_NE(port, 0);
  OsHandle second = OS_INVALID_HANDLE;
  EXPECT_NE(0u, Os().OpenUdpServer(port, &second));  // the port is taken
  EXPECT_EQ(second, OS_INVALID_HANDLE);

  ASSERT_EQ(0u, Os().OpenUdpSocket(&client));
  const std::string big(1566, 'x');
  ASSERT_EQ(0u, Os().SendUdp(client, port, "hello", 5));
  ASSERT_EQ(0u, Os().SendUdp(client, port, big.data(), static_cast<std::uint32_t>(big.size())));
  ASSERT_EQ(0u, Os().SendUdp(client, port, big.data(), static_cast<std::uint32_t>(big.size())));
  char buffer[2048] = {};
  std::uint32_t received = 0;
  ASSERT_EQ(0u, Os().ReceiveUdp(server, buffer, sizeof buffer, &received, 5000));
  EXPECT_EQ(std::string(buffer, received), "hello");
  ASSERT_EQ(0u, Os().ReceiveUdp(server, buffer, sizeof buffer, &received, 5000));
  EXPECT_EQ(std::string(buffer, received), big);
  ASSERT_EQ(0u, Os().ReceiveUdp(server, buffer, 100, &received, 5000));
  EXPECT_EQ(received, 100u);  // cut to the buffer
  EXPECT_EQ(TIMED_OUT, Os().ReceiveUdp(server, buffer, sizeof buffer, &received, 30));
  EXPECT_EQ(received, 0u);

  EXPECT_EQ(0u, Os().CloseUdpSocket(client));
  EXPECT_EQ(0u, Os().CloseUdpSocket(server));
  EXPECT_NE(0u, Os().ReceiveUdp(server, buffer, sizeof buffer, &received, 0));
}

}  // namespace
}  // namespace orvane
