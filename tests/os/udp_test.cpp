// The log client's datagram socket.
#include <gtest/gtest.h>

#include "os/os.h"

#ifdef _WIN32
#include <winsock2.h>  // after os.h, whose constants its macros would spoil
#endif

namespace orvane {
namespace {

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

}  // namespace
}  // namespace orvane
