// What the tests of whole host calls share: the test layer, a folder with a settings
// file beside the host executable, and a process of each test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/process.h"
#include "api/startup.h"
#include "os/os.h"
#include "process/test_process.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane::test {

class SettingsFixture : public ::testing::Test {
 protected:
  // `net`: "key=value\r\n" lines of the [NET] section; the throttles are always off.
  void WriteSettings(const std::string& net) {
    os.facts.executablePath = folder.Child(u"host.exe");
    folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\n" + net + "read_time=0\r\nwrite_time=0\r\n");
    ASSERT_TRUE(process.Renew());
  }
  // The p folder's unbuffered unit (and, where the folder has a drive letter, its
  // drive's sector), as the volume probe will find it.
  void UseIoUnit(std::uint32_t unit) {
    os.facts.folderIoUnit = unit;
    const std::u16string& path = folder.path();
    if (path.size() >= 2 && path[1] == u':') {
      VolumeFacts volume;
      volume.sectorsPerCluster = 1;
      volume.bytesPerSector = unit;
      volume.physicalSector = unit;
      char16_t drive = path[0] >= u'a' && path[0] <= u'z' ? static_cast<char16_t>(path[0] - 32) : path[0];
      os.facts.volumes[drive] = volume;
    }
  }
  void SetUp() override { WriteSettings(""); }

  ScopedTestOs os;
  ScopedProcess process;  // after the layer: torn down under it
  TempFolder folder;
};

}  // namespace orvane::test
