// orvane mount as programs see it: every content read through the mount, by read and by
// mmap, is its source file; a stretch the store cannot give is an I/O error, never
// zeros; --rw writes reach the module and stop at the content's length; and the mount
// ends with nothing left running. Each step runs under a time limit (reads in a child
// process), so a mount that stops answering fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "tool_fixture.h"

namespace {

using namespace tool_test;

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// Waits for `pid` (a child of this process) up to `seconds`, then kills it; its exit
// code, -2 when it had to be killed.
int WaitOrKill(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -2;
}

// Runs `body` in a child process under a time limit: what it returns (empty when all
// went well), or why it gave nothing.
std::string InChild(const std::function<std::string()>& body, double seconds = 30) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string answer = body();
    if (!answer.empty() && ::write(fds[1], answer.data(), answer.size()) < 0) _exit(3);
    _exit(answer.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  const int code = WaitOrKill(pid, seconds);
  std::string answer;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (code == -2) return "the reads did not end within " + std::to_string(seconds) + " s: " + answer;
  if (code != 0 && answer.empty()) return "the reading process ended with " + std::to_string(code);
  return answer;
}

std::string ErrnoText(int error) { return std::string(std::strerror(error)); }

// The whole file by read(2) in 64 KiB steps; false with `why` on the first failure.
bool ReadByRead(const std::string& path, std::string* bytes, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return *why = "open " + path + ": " + ErrnoText(errno), false;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      *why = "read " + path + " at " + std::to_string(bytes->size()) + ": " + ErrnoText(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool ReadByMap(const std::string& path, std::size_t length, std::string* bytes, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return *why = "open " + path + ": " + ErrnoText(errno), false;
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return *why = "mmap " + path + ": " + ErrnoText(errno), false;
  bytes->assign(static_cast<const char*>(map), length);
  ::munmap(map, length);
  return true;
}

// The errno of a read of `count` bytes at `offset`, 0 when it gave them all.
int ReadErrno(const std::string& path, std::uint64_t offset, std::size_t count) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  std::string buffer(count, '\0');
  const ssize_t n = ::pread(fd, buffer.data(), count, static_cast<off_t>(offset));
  const int error = n < 0 ? errno : (static_cast<std::size_t>(n) == count ? 0 : -1);
  ::close(fd);
  return error;
}

class MountTest : public ToolTest {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "skipped: no usable /dev/fuse on this machine";
    fusermount_ = FindInPath("fusermount3");
    if (fusermount_.empty()) GTEST_SKIP() << "skipped: fusermount3 is not installed (package fuse3)";
    // The mount's process outlives the command that starts it: it becomes this
    // process's child, so the test reaps it and knows that it ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ToolTest::SetUp();
    fs::create_directories(root_ / "mnt");
    mnt_ = Path("mnt");
  }

  void TearDown() override {
    // Whatever a failed step left: the mount goes lazily, then its process ends.
    if (!mnt_.empty() && Mounted()) RunFor(fusermount_, {"-u", "-z", mnt_}, 10);
    if (daemon_ > 0) {
      if (WaitOrKill(daemon_, 10) == -2) ADD_FAILURE() << "the mount's process had to be killed";
      daemon_ = -1;
    }
    if (!fusermount_.empty()) ToolTest::TearDown();
  }

  Result RunFor(const std::string& program, const std::vector<std::string>& arguments, double seconds) {
    Result r;
    const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    host::StartedProgram started = host::StartProgram(program, arguments, {out.u8string(), err.u8string()});
    r.code = started.process > 0 ? WaitOrKill(static_cast<pid_t>(started.process), seconds) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }
  Result Tool(const std::vector<std::string>& arguments) { return RunFor(ToolTest::Tool(), arguments, 60); }

  // Mounts the store; false (and the test skipped) where this machine refuses mounts.
  bool Mount(std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"mount", mnt_});
    Result r = Tool(more);
    if (r.code != 0 && (r.err.find("fuse:") != std::string::npos || r.err.find("cannot mount") != std::string::npos)) {
      skipped_ = true;
      return false;
    }
    EXPECT_EQ(r.code, 0) << Text(r);
    const std::size_t at = r.out.find("(process ");
    EXPECT_NE(at, std::string::npos) << Text(r);
    if (at != std::string::npos) daemon_ = static_cast<pid_t>(std::stol(r.out.substr(at + 9)));
    return r.code == 0 && at != std::string::npos;
  }

  // Unmounts and checks that the mount's process ended and the mount is gone.
  void Unmount() {
    Result r = Tool({"mount", "--unmount", mnt_});
    EXPECT_EQ(r.code, 0) << Text(r);
    EXPECT_EQ(WaitOrKill(daemon_, 10), 0) << "the mount's process did not end by itself";
    daemon_ = -1;
    EXPECT_FALSE(Mounted()) << "still mounted";
  }

  bool Mounted() const { return ReadAll("/proc/self/mounts").find(" " + mnt_ + " ") != std::string::npos; }

  std::string In(const std::string& id) const { return mnt_ + "/" + id; }

  // A content of `length` bytes in 1 MiB pieces in files of its own (the default
  // folders beside the tool).
  std::string Described(std::uint64_t length) {
    fs::create_directories(root_ / "host" / "h");
    fs::create_directories(root_ / "host" / "p");
    Result r = Tool({"mkdesc", "--length", std::to_string(length), "--piece-size", "1M", "--install"});
    EXPECT_EQ(r.code, 0) << Text(r);
    return FirstLine(r.out);
  }

  // The same, stored from a local file of its own.
  std::string Stored(std::uint64_t length, unsigned seed, const std::vector<std::string>& putMore = {}) {
    const std::string id = Described(length);
    const std::string local = Path("local" + std::to_string(seed) + ".bin");
    WriteAll(local, Pattern(static_cast<std::size_t>(length), seed));
    std::vector<std::string> put = {"put", id, local};
    put.insert(put.end(), putMore.begin(), putMore.end());
    Result r = Tool(put);
    EXPECT_EQ(r.code, 0) << Text(r);
    return id;
  }

  std::string fusermount_;
  std::string mnt_;
  pid_t daemon_ = -1;
  bool skipped_ = false;
};

#define MOUNT_OR_SKIP(...)                                                                            \
  do {                                                                                                \
    if (!Mount(__VA_ARGS__)) {                                                                        \
      if (skipped_) GTEST_SKIP() << "skipped: this machine refuses FUSE mounts (no rights to mount)"; \
      return;                                                                                         \
    }                                                                                                 \
  } while (0)

TEST_F(MountTest, ContentsReadAsTheirSourceFilesAndUnreadableStretchesFail) {
  const std::uint64_t oddLength = (1u << 20) + 777;
  const std::string whole = Stored(3u << 20, 1);
  const std::string odd = Stored(oddLength, 2);
  // Stored but not recorded: the piece files hold the bytes, the records claim none.
  const std::string unclaimed = Stored(2u << 20, 3, {"--keep-description"});
  // Claimed present, but one piece file is gone: the module cannot read that stretch.
  const std::string damaged = Stored(3u << 20, 4);
  const nlohmann::json info = Parsed(Tool({"info", damaged, "--json"}));
  std::string piece = info["pieces"][1].value("path", "");
  std::replace(piece.begin(), piece.end(), '\\', '/');
  ASSERT_TRUE(fs::remove(fs::u8path(info.value("p", "")) / fs::u8path(piece))) << piece;
  const std::string pending = Described(1u << 20);

  MOUNT_OR_SKIP();
  const std::map<std::string, std::string> sources = {{whole, Pattern(3u << 20, 1)}, {odd, Pattern(oddLength, 2)}};
  const std::string mnt = mnt_;
  EXPECT_EQ(InChild([&]() -> std::string {
              std::string problems;
              std::set<std::string> listed;
              for (const auto& entry : fs::directory_iterator(mnt)) listed.insert(entry.path().filename().string());
              for (const std::string& id : {whole, odd, unclaimed, damaged, pending})
                if (!listed.count(id)) problems += id + " is not listed\n";
              for (const auto& [id, source] : sources) {
                struct stat st {};
                if (::stat(In(id).c_str(), &st) != 0 || static_cast<std::size_t>(st.st_size) != source.size())
                  problems += id + ": not a file of the content's length\n";
                for (int pass = 0; pass < 2; ++pass) {  // the second from the kernel's cache
                  std::string bytes, why;
                  if (!ReadByRead(In(id), &bytes, &why))
                    problems += why + "\n";
                  else if (bytes != source)
                    problems += id + ": read gives other bytes than its source\n";
                }
                std::string mapped, why;
                if (!ReadByMap(In(id), source.size(), &mapped, &why))
                  problems += why + "\n";
                else if (mapped != source)
                  problems += id + ": mmap gives other bytes than its source\n";
              }
              const struct {
                std::string id;
                std::uint64_t offset;
                std::size_t count;
                int expected;
                const char* what;
              } reads[] = {
                  {pending, 0, 4096, EIO, "a pending content"},
                  {unclaimed, 4096, 4096, EIO, "bytes stored but not claimed present"},
                  {damaged, (1u << 20) + 4096, 4096, EIO, "a stretch whose piece file is missing"},
                  {damaged, 4096, 4096, 0, "a stretch of the same content whose piece is there"},
                  {odd, oddLength - 10, 4096, -1, "the end of a content: only what it holds"},
              };
              for (const auto& r : reads) {
                const int got = ReadErrno(In(r.id), r.offset, r.count);
                if (got != r.expected)
                  problems += std::string(r.what) + ": read gives " + std::to_string(got) + ", wanted " +
                              std::to_string(r.expected) + "\n";
              }
              // Read whole, the content gives what its first piece holds, then an error.
              std::string prefix, why;
              if (ReadByRead(In(damaged), &prefix, &why))
                problems += "a content missing a piece reads whole\n";
              else if (why.find(ErrnoText(EIO)) == std::string::npos)
                problems += why + "\n";
              if (prefix.size() > (1u << 20) || prefix != Pattern(3u << 20, 4).substr(0, prefix.size()))
                problems += "the bytes before the missing piece are not the source's\n";
              const int fd = ::open(In(whole).c_str(), O_WRONLY);
              if (fd >= 0 || errno != EROFS) problems += "a read-only mount opens a content for writing\n";
              if (fd >= 0) ::close(fd);
              return problems;
            }),
            "");

  // A content described after the mount is found by its name at once, and listed.
  const std::string later = Described(64u << 10);
  EXPECT_EQ(InChild([&]() -> std::string {
              struct stat st {};
              if (::stat(In(later).c_str(), &st) != 0 || st.st_size != (64 << 10))
                return later + " described after the mount is not found by its name";
              for (const auto& entry : fs::directory_iterator(mnt))
                if (entry.path().filename().string() == later) return "";
              return later + " described after the mount is not listed";
            }),
            "");

  // A content stored while mounted reads at its next open.
  WriteAll(Path("later.bin"), Pattern(1u << 20, 5));
  Result put = Tool({"put", pending, Path("later.bin")});
  ASSERT_EQ(put.code, 0) << Text(put);
  const std::string laterSource = Pattern(1u << 20, 5);
  EXPECT_EQ(InChild([&]() -> std::string {
              std::string bytes, why;
              if (!ReadByRead(In(pending), &bytes, &why)) return why;
              return bytes == laterSource ? "" : "a content stored while mounted reads other bytes";
            }),
            "");
  Unmount();

  // --allow-pending serves what the piece files hold, claimed or not.
  MOUNT_OR_SKIP({"--allow-pending"});
  const std::string unclaimedSource = Pattern(2u << 20, 3);
  EXPECT_EQ(InChild([&]() -> std::string {
              std::string bytes, why;
              if (!ReadByRead(In(unclaimed), &bytes, &why)) return why;
              return bytes == unclaimedSource ? "" : "the stored bytes read differently";
            }),
            "");
  Unmount();
}

TEST_F(MountTest, WritesThroughAWritableMountReachTheModuleAndStopAtTheLength) {
  const std::uint64_t length = 2u << 20;
  const std::string id = Described(length);
  MOUNT_OR_SKIP({"--rw"});
  const std::string written = Pattern((1u << 20) + (1u << 19), 7);
  const std::string tail = "0123456789";
  const std::string path = In(id), mnt = mnt_;
  EXPECT_EQ(InChild([&]() -> std::string {
              std::string problems;
              const int fd = ::open(path.c_str(), O_RDWR);
              if (fd < 0) return "open for writing: " + ErrnoText(errno);
              if (::pwrite(fd, written.data(), written.size(), 0) != static_cast<ssize_t>(written.size()))
                problems += "the write inside the content was not taken whole: " + ErrnoText(errno) + "\n";
              errno = 0;
              if (::pwrite(fd, "x", 1, static_cast<off_t>(length)) != -1 || errno != EFBIG)
                problems += "a write at the length is not refused with EFBIG: " + ErrnoText(errno) + "\n";
              const std::string across = tail + std::string(90, 'y');
              if (::pwrite(fd, across.data(), across.size(), static_cast<off_t>(length - tail.size())) !=
                  static_cast<ssize_t>(tail.size()))
                problems += "a write across the length does not stop there\n";
              errno = 0;
              if (::ftruncate(fd, 0) != -1 || errno != EPERM) problems += "truncation is not refused with EPERM\n";
              if (::fsync(fd) != 0) problems += "fsync failed: " + ErrnoText(errno) + "\n";
              std::string back(written.size(), '\0');
              if (::pread(fd, back.data(), back.size(), 0) != static_cast<ssize_t>(back.size()) || back != written)
                problems += "the written bytes do not read back through the mount\n";
              if (::close(fd) != 0) problems += "close failed: " + ErrnoText(errno) + "\n";
              const int created = ::open((mnt + "/new.bin").c_str(), O_CREAT | O_WRONLY, 0644);
              if (created >= 0 || errno != EPERM) problems += "a new file is not refused with EPERM\n";
              if (created >= 0) ::close(created);
              // A later open (the pages dropped) reads them from the module, also by mmap.
              std::string mapped, why;
              if (!ReadByMap(path, written.size(), &mapped, &why))
                problems += why + "\n";
              else if (mapped != written)
                problems += "mmap after the writes gives other bytes\n";
              return problems;
            }),
            "");
  Unmount();

  // What the mount wrote is in the content's files: the module reads it back.
  Result got = Tool({"get", id, Path("back.bin"), "--allow-pending"});
  ASSERT_EQ(got.code, 0) << Text(got);
  const std::string back = ReadAll(Path("back.bin"));
  ASSERT_EQ(back.size(), length);
  EXPECT_TRUE(back.compare(0, written.size(), written) == 0) << "the module reads other bytes than were written";
  EXPECT_EQ(back.substr(length - tail.size()), tail);
}

// A write-out that fails (here: a 1 MiB file system under 3 MiB of writes) is the error
// of the fsync or the close that waited for it, never a success.
TEST_F(MountTest, AFailedWriteOutIsTheErrorOfFsyncAndOfClose) {
  const std::string small = Path("small");
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "skipped: no right to mount a small file system to fill";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmountSmall{small};
  std::string ids[2];
  for (std::string& id : ids) {
    Result made = Tool({"mkdesc", "--length", "3M", "--piece-size", "1M", "--install", "--h", small, "--p", small});
    ASSERT_EQ(made.code, 0) << Text(made);
    id = FirstLine(made.out);
  }
  MOUNT_OR_SKIP({"--rw"});
  const std::string closed = In(ids[0]), synced = In(ids[1]);
  EXPECT_EQ(InChild([&]() -> std::string {
              std::string problems;
              const std::string bytes(3u << 20, 'x');
              for (const std::string& path : {closed, synced}) {
                const int fd = ::open(path.c_str(), O_RDWR);
                if (fd < 0) return "open: " + ErrnoText(errno);
                // The first call that fails names the failure: the write itself (which
                // answers a failure of bytes before it), the fsync, or the close.
                const char* failed = nullptr;
                int error = 0;
                auto check = [&](bool ok, const char* call) {
                  if (!ok && !failed) failed = call, error = errno;
                };
                check(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()), "write");
                if (path == synced) check(::fsync(fd) == 0, "fsync");
                check(::close(fd) == 0, "close");
                if (!failed)
                  problems += path + ": every call succeeded although the bytes could not go out\n";
                else if (error != ENOSPC && error != EIO)
                  problems += path + ": " + failed + " failed with " + ErrnoText(error) + "\n";
              }
              return problems;
            }),
            "");
  Unmount();
}

}  // namespace
