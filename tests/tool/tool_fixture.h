// The orvane tool run as a person runs it: each test gets a host folder of its own with
// a copy of the tool, the module and a settings file, and runs subcommands there.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"

namespace tool_test {

namespace fs = std::filesystem;

#ifdef _WIN32
inline constexpr char TOOL[] = "orvane.exe";
#else
inline constexpr char TOOL[] = "orvane";
#endif

inline constexpr char KEY[] = "0123456789ABCDEF";

struct Result {
  int code = -1;
  std::string out, err;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("orvane-tool-" + std::to_string(random()));
    fs::create_directories(root_ / "host");
    const fs::path here = fs::u8path(host::ExecutableFolder());
    fs::copy_file(here / TOOL, root_ / "host" / TOOL);
    fs::copy_file(here / ORVANE_MODULE_NAME, root_ / "host" / ORVANE_MODULE_NAME);
    logPort_ = PrivateLogPort();
    WriteSettings(BaseSettings(logPort_));
  }
  // A log port of the test's own, so that its module never talks to another run's server.
  static std::uint16_t PrivateLogPort() { return static_cast<std::uint16_t>(20000 + std::random_device{}() % 40000); }
  std::string BaseSettings(std::uint16_t logPort) const {
    return "cf=" + Path("cf") + "\nread_time=0\nwrite_time=0\ndesckey=" + KEY + "\nlogport=" + std::to_string(logPort) +
           "\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void WriteSettings(const std::string& body) {
    WriteAll(root_ / "host" / "appdata" / "conf" / "vorn.ini", "[NET]\n" + body);
  }
  std::string Path(const std::string& relative) const { return (root_ / fs::u8path(relative)).u8string(); }
  std::string Tool() const { return (root_ / "host" / TOOL).u8string(); }

  Result Run(const std::vector<std::string>& arguments) {
    Result r;
    const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    r.code = host::RunProgram(Tool(), arguments, {out.u8string(), err.u8string()});
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  // Makes a description with mkdesc and gives the id it printed.
  std::string Mkdesc(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "mkdesc");
    for (const char* more : {"--h", "h", "--p", "p"}) arguments.push_back(*more == '-' ? more : Path(more));
    Result r = Run(arguments);
    EXPECT_EQ(r.code, 0) << r.err;
    return FirstLine(r.out);
  }

  fs::path root_;
  std::uint16_t logPort_ = 0;
};

inline std::string Text(const Result& r) {
  return "exit " + std::to_string(r.code) + "\nout:\n" + r.out + "\nerr:\n" + r.err;
}

// The one JSON object a --json run printed; a failed check when it printed anything else.
inline nlohmann::json Parsed(const Result& r) {
  nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << "not one JSON object:\n" << Text(r);
  return parsed;
}

}  // namespace tool_test
