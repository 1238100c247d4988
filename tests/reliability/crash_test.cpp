// A child process writes a content through the exports and is killed (SIGKILL) at a
// random moment, many times with fixed seeds. The child tells the parent over a pipe
// which bytes a write and a later flush both answered 0 for; after each kill those
// bytes must be in the piece files, and this process (new to every content) must open
// and read each content without an error.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reliability/workload.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane::test {
namespace {

struct Span {
  std::uint64_t at;
  std::uint64_t count;
};

// The child: writes spans of random size at random places, flushes now and then, and
// reports every span written since the last flush once a flush has answered 0. Runs
// until it is killed (or, should the kill never come, for a bounded number of rounds).
[[noreturn]] void Child(const TempFolder& folder, const WorkloadContent& content, std::uint32_t seed, int report) {
  ScopedTestOs os;
  os.facts.executablePath = folder.Child(u"host.exe");
  std::mt19937 random(seed);
  std::vector<std::uint8_t> image = content.Image();
  const OV_Handle h = OV_OpenFile2(&content.id(), OV_GENERIC_READ | OV_GENERIC_WRITE, image.data());
  if (h == OV_INVALID_HANDLE) _exit(3);
  std::vector<Span> pending;
  std::vector<std::uint8_t> bytes;
  for (int round = 0; round < 100000; ++round) {
    const std::uint64_t total = content.total();
    const std::uint64_t at = random() % total;
    const std::uint32_t count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(total - at, 1 + random() % (random() % 4 == 0 ? 600000 : 9000)));
    bytes.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = ContentByte(at + i);
    std::uint32_t done = 0;
    OV_SetFilePointer(h, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32), 0, 0);
    if (OV_WriteFile(h, bytes.data(), count, &done) == 0) pending.push_back({at, done});
    if (random() % 4 == 0) {
      if (OV_FlushFileBuffers(h) == 0) {
        for (const Span& span : pending)
          if (write(report, &span, sizeof span) != sizeof span) _exit(4);
      }
      pending.clear();
    }
  }
  _exit(0);
}

struct Kill {
  std::unique_ptr<WorkloadContent> content;
  std::vector<std::uint8_t> confirmed;  // 1 where the child confirmed the byte
  std::uint32_t seed;
};

int Kills() {
  const char* mode = std::getenv("ORVANE_SWEEP");
  return mode && std::strcmp(mode, "full") == 0 ? 200 : 12;
}

TEST(Crash, AKilledWriterKeepsWhatItsFlushesConfirmed) {
  TempFolder folder;
  folder.MakeFolder(u"appdata\\temp");
  folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\n" + SettingsText({"Pool", 256, 0, false}));
  std::vector<Kill> kills;
  int confirmedSpans = 0;
  // Every child is forked before this process uses the module, so each starts as a
  // fresh process would.
  for (int k = 0; k < Kills(); ++k) {
    Kill kill{std::make_unique<WorkloadContent>(folder, u"k" + Widen(std::to_string(k)), 0xC0000000u + k),
              {},
              static_cast<std::uint32_t>(7000 + k)};
    kill.confirmed.assign(static_cast<std::size_t>(kill.content->total()), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      Child(folder, *kill.content, kill.seed, fds[1]);
    }
    close(fds[1]);
    // Reads the child's reports until the kill moment, then kills it and reads the rest.
    std::mt19937 moment(kill.seed);
    const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 + moment() % 400);
    std::vector<Span> spans;
    auto drain = [&](int timeoutMs) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return false;
      Span span;
      const ssize_t n = read(fds[0], &span, sizeof span);
      if (n == sizeof span) spans.push_back(span);
      return n > 0;
    };
    while (std::chrono::steady_clock::now() < killAt) drain(1);
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (drain(0)) {
    }
    close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status)) << "seed " << kill.seed << ": the child ended by itself, status " << status;
    confirmedSpans += static_cast<int>(spans.size());
    for (const Span& span : spans)
      std::fill(kill.confirmed.begin() + static_cast<std::ptrdiff_t>(span.at),
                kill.confirmed.begin() + static_cast<std::ptrdiff_t>(span.at + span.count), 1);
    const std::vector<std::uint8_t> disk = BytesOnDisk(folder, *kill.content, false);
    for (std::uint64_t x = 0; x < disk.size(); ++x) {
      if (kill.confirmed[x] && disk[x] != ContentByte(x)) {
        ADD_FAILURE() << "seed " << kill.seed << ": byte " << x << " confirmed by a flush is not in the files";
        break;
      }
    }
    kills.push_back(std::move(kill));
  }

  // This process now opens every content the children left and reads what they confirmed.
  ScopedTestOs os;
  os.facts.executablePath = folder.Child(u"host.exe");
  for (const Kill& kill : kills) {
    std::vector<std::uint8_t> image = kill.content->Image();
    const OV_Handle h = OV_OpenFile2(&kill.content->id(), OV_GENERIC_READ, image.data());
    ASSERT_NE(h, OV_INVALID_HANDLE) << "seed " << kill.seed;
    std::vector<std::uint8_t> got;
    for (std::uint64_t x = 0; x < kill.confirmed.size();) {
      if (!kill.confirmed[x]) {
        ++x;
        continue;
      }
      std::uint64_t end = x;
      while (end < kill.confirmed.size() && kill.confirmed[end]) ++end;
      got.assign(static_cast<std::size_t>(end - x), 0);
      std::uint32_t done = 0;
      OV_SetFilePointer(h, static_cast<std::uint32_t>(x), 0, 0, 0);
      EXPECT_EQ(OV_ReadFile(h, got.data(), static_cast<std::uint32_t>(got.size()), &done), 0u) << "seed " << kill.seed;
      EXPECT_EQ(done, got.size()) << "seed " << kill.seed;
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != ContentByte(x + i)) {
          ADD_FAILURE() << "seed " << kill.seed << ": read " << int(got[i]) << " at " << x + i;
          break;
        }
      }
      x = end;
    }
    OV_CloseFile(h);
    OV_DeleteFile(&kill.content->id());
  }
  std::printf("[ figures ] %d kills, %d confirmed spans checked\n", Kills(), confirmedSpans);
}

}  // namespace
}  // namespace orvane::test
