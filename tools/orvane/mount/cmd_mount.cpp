// orvane mount: every content of the store as a file named by its id, that any program
// opens, reads, maps and (with --rw) writes, each file operation a call of the module's
// exports. Linux only, through FUSE.
#include <CLI.hpp>

#include <fcntl.h>
#include <fuse.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "module_session.h"
#include "mount_operations.h"
#include "mounted_store.h"
#include "store_scan.h"
#include "tool_settings.h"

extern char** environ;

namespace orvane_tool {

namespace {

struct MountOptions {
  std::string mountpoint;
  bool foreground = false;
  bool writable = false;
  bool allowPending = false;
  bool unmount = false;
};

int RunFusermount(const std::string& mountpoint) {
  std::vector<std::string> words = {"fusermount3", "-u", mountpoint};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "fusermount3", nullptr, nullptr, argv.data(), environ) != 0)
    return Fail("fusermount3 cannot be started (install the fuse3 package)");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  return Fail("fusermount3 -u " + mountpoint + " failed (see the line above)");
}

void WriteAllTo(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

std::string ReadAllFrom(int fd) {
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

// Serves the mount until it is unmounted or the process is told to end (Ctrl-C, a
// termination request), then unmounts. `ready` (-1 in the foreground) hears "ok" once
// the module is loaded, or why it is not.
int Serve(fuse* f, int ready, const MountOptions& o) {
  std::string problem;
  if (!Module(&problem)) {
    if (ready >= 0)
      WriteAllTo(ready, "the module cannot be loaded: " + problem);
    else
      Fail("the module cannot be loaded: " + problem);
    fuse_unmount(f);
    fuse_destroy(f);
    return 1;
  }
  if (ready >= 0) {
    WriteAllTo(ready, "ok");
    ::close(ready);
    // Detached: nothing of the terminal is kept open.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
  } else {
    std::printf("mounted on %s; Ctrl-C or orvane mount --unmount %s ends it\n", o.mountpoint.c_str(),
                o.mountpoint.c_str());
    std::fflush(stdout);
  }
  fuse_session* session = fuse_get_session(f);
  fuse_set_signal_handlers(session);
  const int served = fuse_loop_mt(f, 0);
  fuse_remove_signal_handlers(session);
  fuse_unmount(f);
  fuse_destroy(f);
  return served == 0 ? 0 : 1;
}

int RunMount(const MountOptions& o) {
  if (o.unmount) return RunFusermount(o.mountpoint);
  struct stat st {};
  if (::stat(o.mountpoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail(o.mountpoint + " is not a folder: mount on an empty folder");
  const ToolSettings& settings = LoadToolSettings();
  // Kept until the process ends: the operations use it from the library's threads.
  static MountedStore* store = nullptr;
  store = new MountedStore(DescriptionFolder(), settings.descriptionKey, o.allowPending);
  std::string problem;
  if (!store->Rescan(&problem)) return Fail(problem);
  static MountSettings mountSettings;
  mountSettings.store = store;
  mountSettings.writable = o.writable;
  mountSettings.verbose = o.foreground;

  std::vector<std::string> words = {
      "orvane", "-o",
      std::string("fsname=orvane,subtype=orvane,default_permissions,noatime") + (o.writable ? "" : ",ro")};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_operations ops = MountOperations();
  fuse* f = fuse_new(&args, &ops, sizeof ops, &mountSettings);
  fuse_opt_free_args(&args);
  if (!f) return Fail("the FUSE library refused the mount's options");
  if (fuse_mount(f, o.mountpoint.c_str()) != 0) {
    fuse_destroy(f);
    return Fail("cannot mount on " + o.mountpoint +
                ": it needs /dev/fuse, fusermount3 (package fuse3) and the right to mount (see the line above)");
  }
  if (o.foreground) return Serve(f, -1, o);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    fuse_unmount(f);
    fuse_destroy(f);
    return Fail("cannot make a pipe for the mount's process");
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    fuse_unmount(f);
    fuse_destroy(f);
    return Fail("cannot start the mount's process");
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    _exit(Serve(f, pipeFds[1], o));
  }
  // The mount is the new process's now: this one only hears how it started.
  ::close(pipeFds[1]);
  const std::string answer = ReadAllFrom(pipeFds[0]);
  ::close(pipeFds[0]);
  if (answer != "ok") {
    int status = 0;
    waitpid(pid, &status, 0);
    return Fail(answer.empty() ? "the mount's process ended before the mount was ready" : answer);
  }
  std::printf("mounted %s on %s (process %d); orvane mount --unmount %s ends it\n", store->Folder().c_str(),
              o.mountpoint.c_str(), static_cast<int>(pid), o.mountpoint.c_str());
  std::fflush(nullptr);
  // What this process set up for the mount (the library's session, the store) is the
  // other process's now and must not be torn down here: end without it.
  _exit(0);
}

}  // namespace

Run AddMount(CLI::App& app) {
  auto options = std::make_shared<MountOptions>();
  CLI::App* command = app.add_subcommand(
      "mount",
      "every content of the store as a file named by its id below MOUNTPOINT, read through the module "
      "(read-only unless --rw); returns once the mount is ready");
  command->add_option("MOUNTPOINT", options->mountpoint, "an empty folder")->required();
  command->add_flag("-f,--foreground", options->foreground,
                    "stay attached, with a line on stderr for each refused or failed operation; Ctrl-C unmounts");
  command->add_flag("--rw", options->writable,
                    "take writes (within each content's length), flushed at fsync and close");
  command->add_flag("--allow-pending", options->allowPending,
                    "serve bytes the records do not claim present as the piece files hold them");
  command->add_flag("-u,--unmount", options->unmount, "end the mount on MOUNTPOINT (fusermount3 -u)");
  return [options] { return RunMount(*options); };
}

}  // namespace orvane_tool
