// The process's environment, clocks and volumes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "os/os.h"
#include "os_test_helpers.h"
#include "support/process_environment.h"

namespace orvane::test {
namespace {

bool EndsWith(const std::u16string& text, const std::u16string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Environment, ExecutablePathIsFullAndInBackslashForm) {
  std::u16string path;
  ASSERT_EQ(0u, Os().GetExecutablePath(&path));
  EXPECT_TRUE(EndsWith(path, u"\\test_os") || EndsWith(path, u"\\test_os.exe")) << Narrow(path);
  EXPECT_EQ(std::u16string::npos, path.find(u'/'));
  EXPECT_LT(path.size(), 260u);
}

// A variable naming a folder comes back full and in backslash form; a relative one is
// taken from the current folder; one that is unset or empty names nothing.
TEST(Environment, AFolderVariableIsAFullPathInBackslashForm) {
  const std::string name = "ORVANE_TEST_FOLDER_" + std::to_string(std::random_device{}());
  const std::u16string wideName(name.begin(), name.end());
  std::u16string path = u"left over";
  EXPECT_EQ(err::ENVVAR_NOT_FOUND, Os().GetEnvironmentPath(wideName, &path));
  EXPECT_TRUE(path.empty());
  SetProcessVariable(name, "");
  EXPECT_EQ(err::ENVVAR_NOT_FOUND, Os().GetEnvironmentPath(wideName, &path));

#ifdef _WIN32
  const char* absolute = "C:\\stores\\one\\appdata";
  const std::u16string absoluteModule = u"C:\\stores\\one\\appdata";
#else
  const char* absolute = "/srv/stores/one/appdata";
  const std::u16string absoluteModule = u"\\srv\\stores\\one\\appdata";
#endif
  SetProcessVariable(name, absolute);
  ASSERT_EQ(0u, Os().GetEnvironmentPath(wideName, &path));
  EXPECT_EQ(path, absoluteModule);

  SetProcessVariable(name, "sub/appdata");
  ASSERT_EQ(0u, Os().GetEnvironmentPath(wideName, &path));
  EXPECT_TRUE(EndsWith(path, u"\\sub\\appdata")) << Narrow(path);
  EXPECT_GT(path.size(), std::u16string(u"\\sub\\appdata").size()) << "not made full: " << Narrow(path);
  EXPECT_EQ(std::u16string::npos, path.find(u'/'));
  SetProcessVariable(name, nullptr);
}

TEST(Environment, CommonAppDataFolderExistsInBackslashForm) {
  std::u16string folder;
  ASSERT_EQ(0u, Os().GetCommonAppDataFolder(&folder));
  EXPECT_FALSE(folder.empty());
  EXPECT_EQ(std::u16string::npos, folder.find(u'/'));
  // The backslash form reaches the folder the system reported: it is there already.
  EXPECT_EQ(err::ALREADY_EXISTS, Os().CreateFolder(folder)) << Narrow(folder);
}

// What FindVolumeFunctions reports is what the two calls then do: one reported missing
// answers INVALID_FUNCTION, one reported present does its work.
TEST(Environment, VolumeFunctionsAreAsReported) {
  TempFolder folder;
  ScopedHandle file;
  ASSERT_EQ(0u, Open(folder.Child(u"volume.bin"), READ_WRITE, fileopen::CREATE_ALWAYS, 0, &file));
  bool hasValidData = false, hasEndOfFileInfo = false;
  ASSERT_EQ(0u, Os().FindVolumeFunctions(&hasValidData, &hasEndOfFileInfo));

  const std::uint32_t sized = Os().SetEndOfFileInfo(file.get(), 8192);
  if (hasEndOfFileInfo) {
    EXPECT_EQ(0u, sized);
    EXPECT_EQ(8192u, SizeOf(file.get()));
  } else {
    EXPECT_EQ(err::INVALID_FUNCTION, sized);
  }
  const std::uint32_t marked = Os().SetValidData(file.get(), 0);
  if (hasValidData) {
    // Windows may still refuse for want of the volume privilege, never for want of the call.
    EXPECT_NE(err::INVALID_FUNCTION, marked);
  } else {
    EXPECT_EQ(err::INVALID_FUNCTION, marked);
  }
}

// Windows finds the unbuffered unit through the drive; POSIX asks the folder's file
// system and has no drive letters.
TEST(Volume, UnbufferedUnitComesFromTheFolderOrTheDrive) {
  TempFolder folder;
  std::uint32_t unit = 0;
#ifdef _WIN32
  std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0;
  EXPECT_EQ(0u, Os().GetClusterGeometry(folder.path()[0], &sectorsPerCluster, &bytesPerSector));
  EXPECT_NE(0u, bytesPerSector);
  EXPECT_EQ(err::NOT_SUPPORTED, Os().GetFolderIoUnit(folder.path(), &unit));
#else
  ASSERT_EQ(0u, Os().GetFolderIoUnit(folder.path(), &unit));
  EXPECT_GE(unit, 512u);
  EXPECT_EQ(0u, unit & (unit - 1)) << unit;
  EXPECT_EQ(err::PATH_NOT_FOUND, Os().GetFolderIoUnit(folder.Child(u"absent"), &unit));
  std::uint32_t sectorsPerCluster = 1, bytesPerSector = 1, disk = 1;
  EXPECT_NE(0u, Os().GetClusterGeometry(u'C', &sectorsPerCluster, &bytesPerSector));
  EXPECT_NE(0u, Os().GetVolumeFirstDisk(u'C', &disk));
#endif
}

TEST(Clock, TicksAdvanceOverASleep) {
  std::uint32_t before = Os().TickCount();
  Os().Sleep(100);
  std::uint32_t elapsed = Os().TickCount() - before;
  EXPECT_GE(elapsed, 60u);  // ticks may come in steps of 16 ms or more
}

TEST(Clock, CalendarAndLocalTimeAreSane) {
  std::int64_t now = Os().UnixTime();
  EXPECT_GT(now, 1600000000);  // after September 2020
  OsLocalTime local = Os().LocalTime();
  EXPECT_GE(local.year, 2020u);
  EXPECT_TRUE(local.month >= 1 && local.month <= 12);
  EXPECT_TRUE(local.day >= 1 && local.day <= 31);
  EXPECT_LE(local.hour, 23u);
  EXPECT_LE(local.minute, 59u);
  EXPECT_LE(local.second, 60u);
  Os().YieldProcessor();
}

}  // namespace
}  // namespace orvane::test
