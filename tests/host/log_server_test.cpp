// A host process and a log server at the address the host's settings file names: the
// module started up by a host's first open reports its configuration, and its unload
// ends the stream. The host is a child process (a copy of this executable with the
// module, in a folder of its own), because the module's thread would outlive its code
// in a process that went on after unloading it; the copy has a settings file of its own
// with a private log port, so no other run on the machine meets its server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "module_loader.h"
#include "process.h"
#include "support/description_builder.h"
#include "support/log_server.h"
#include "support/temp_folder.h"

namespace {

using orvane::test::LogRecord;

constexpr std::uint32_t CHANNEL_HASH = 0x21F9B11D;  // of "orvane.log" in UTF-16LE

std::string Utf16Le(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

// A record as one line: its text, or its kind and length when it carries none.
std::string Describe(const LogRecord& r) {
  switch (r.type) {
    case LogRecord::CHANNEL_NAME: return "[name " + std::to_string(r.length) + "]";
    case LogRecord::CLOSE: return "[close " + std::to_string(r.length) + "]";
    default: return r.payload;
  }
}

void ExpectOneWholeStream(const std::vector<LogRecord>& records) {
  const std::string time = "\\d\\d:\\d\\d:\\d\\d";
  const std::vector<std::string> expected = {
      "\\[name 36\\]",
      "<ovlog 1\\.10\\.4\\.27>\\d{4}-\\d\\d-\\d\\d " + time + "</ovlog>\r\n\r\n",
      time + "  no_buffering: small files\r\n",
      time + "  writethrough: yes\r\n",
      time + "  block cache: 128 M\r\n",
      time + "  sector sz: \\d+\r\n",
      "\\[close 8\\]",
  };
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::regex_match(Describe(records[i]), std::regex(expected[i]))) << Describe(records[i]);
    EXPECT_EQ(records[i].hash, CHANNEL_HASH);
    EXPECT_EQ(records[i].size, 8u + records[i].length);
  }
  EXPECT_EQ(records[0].payload, Utf16Le("c:\\temp\\orvane.log"));
}

// How the host of a case ends: unloading the module, or exiting with it loaded; the
// module sends its closing record either way.
struct HostCase {
  const char* label;
  const char* filter;
};

// A host folder of its own: a copy of this executable and the module, and a settings
// file that names the log port.
class PrivateHost {
 public:
  explicit PrivateHost(std::uint16_t logPort) {
    namespace fs = std::filesystem;
    folder_ = fs::temp_directory_path() / ("orvane-host-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_ / "appdata" / "conf");
    const fs::path here = fs::u8path(host::ExecutablePath());
    executable_ = folder_ / here.filename();
    fs::copy_file(here, executable_);
    fs::copy_file(here.parent_path() / ORVANE_MODULE_NAME, folder_ / ORVANE_MODULE_NAME);
    std::ofstream(folder_ / "appdata" / "conf" / "vorn.ini") << "[NET]\nlogport=" << logPort << "\n";
  }
  ~PrivateHost() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  int Run(const std::vector<std::string>& arguments) const {
    return host::RunProgram(executable_.u8string(), arguments);
  }

 private:
  std::filesystem::path folder_, executable_;
};

TEST(ModuleLog, AHostsModuleReportsItsConfigurationAndClosesTheStreamAtUnload) {
  const HostCase cases[] = {
      {"unload", "--gtest_filter=ModuleLogHost.DISABLED_OpensAContentAndUnloadsTheModule"},
      {"process exit", "--gtest_filter=ModuleLogHost.DISABLED_OpensAContentAndEndsWithTheModuleLoaded"},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.label);
    orvane::test::TestLogServer server(orvane::test::PortNamedLogServerAddress());
    ASSERT_EQ(server.error(), 0u);
    PrivateHost child(server.port());
    ASSERT_EQ(child.Run({c.filter, "--gtest_also_run_disabled_tests"}), 0);
    ExpectOneWholeStream(server.WaitFor(7));
  }
}

// The hosts of the test above; they run only when it asks for them.
class ModuleLogHost : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane::test::StartWinsock();  // the host's duty; the module never does it
    std::string error;
    ASSERT_TRUE(host::LoadModule(&ov, &error)) << error;
  }

  // The first open starts the module up; a writable one reports the sector size.
  void OpenAndClose() {
    orvane::test::TempFolder folder;
    folder.MakeFolder(u"p");
    std::vector<std::uint8_t> image =
        orvane::test::DescriptionBuilder(folder.Child(u"h"), folder.Child(u"p")).AddPieces(1, 100).Image();
    OV_ContentId id = {0x10C0FFEE, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}};
    OV_Handle h = ov.OpenFile2(&id, OV_GENERIC_READ | OV_GENERIC_WRITE, image.data());
    ASSERT_NE(h, OV_INVALID_HANDLE);
    EXPECT_EQ(ov.GetFileLength(h), 100u);
    ov.CloseFile(h);
  }

  host::ModuleFunctions ov;
};

TEST_F(ModuleLogHost, DISABLED_OpensAContentAndUnloadsTheModule) {
  OpenAndClose();
  // The module's thread must be parked in its wait first: it keeps running after its
  // code is gone, and would crash the host if it were still on its way there.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(host::UnloadModule(&ov));
  // And the host ends at once, before that thread wakes and without a leak check: the
  // objects the module keeps for the life of the process were only reachable from its
  // own image. Whatever arrives is the unload's doing, not the process exit's.
  std::fflush(nullptr);
  std::_Exit(HasFailure() ? 1 : 0);
}

TEST_F(ModuleLogHost, DISABLED_OpensAContentAndEndsWithTheModuleLoaded) { OpenAndClose(); }

}  // namespace
