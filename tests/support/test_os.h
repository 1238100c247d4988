// The test layer in front of the platform backend: fails chosen calls with chosen
// Win32 codes, reports chosen volume facts and executable path, runs a fake clock,
// and captures log datagrams. Install it with `ScopedTestOs`.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/os.h"
#include "support/own_log_server.h"

namespace orvane::test {

enum class OsCall {
#define ORVANE_TEST_ENUM(name, params, args) name,
  ORVANE_OS_CALLS(ORVANE_TEST_ENUM)
#undef ORVANE_TEST_ENUM
      Count
};
const char* OsCallName(OsCall call);

struct VolumeFacts {
  std::uint32_t clusterError = 0;  // non-zero: GetClusterGeometry fails with it
  std::uint32_t sectorsPerCluster = 8;
  std::uint32_t bytesPerSector = 512;
  std::uint32_t volumeError = 0;  // non-zero: GetVolumeFirstDisk fails with it
  std::uint32_t diskNumber = 0;
  std::uint32_t diskError = 0;  // non-zero: GetDiskPhysicalSector fails with it
  std::uint32_t physicalSector = 512;
};

struct Datagram {
  std::uint16_t port;
  std::vector<std::uint8_t> bytes;
};

// Inner layer: facts and fakes that replace what the machine would say.
class FakeFacts : public OsWrapper {
 public:
  explicit FakeFacts(OsLayer* target) : OsWrapper(target) {}

  // Settings chosen by a test. Unset optionals fall through to the backend.
  std::optional<std::u16string> executablePath;
  // Environment variables naming folders (GetEnvironmentPath). A test that chose the
  // executable path chose the environment as well: the process's own is not looked at.
  std::map<std::u16string, std::u16string> environmentPaths;
  std::map<char16_t, VolumeFacts> volumes;  // by upper-case drive letter
  std::optional<std::uint32_t> folderIoUnit;
  bool fakeClock = false;                // TickCount/Sleep use `ticks` and never wait
  std::optional<bool> logServerRunning;  // fakes the log server's named event
  bool captureUdp = false;               // datagrams go to `datagrams`, not the network

  std::uint32_t ticks = 1000;
  std::uint32_t micros = 0;  // added to `ticks` (ms) by the fake MicroCount
  std::uint64_t sleptMs = 0;
  std::vector<std::uint32_t> sleeps;
  std::vector<Datagram> datagrams;
  std::vector<std::uint32_t> threadErrors;  // every SetThreadError, in order (passed on as well)

  // An overlapped operation accepted with IO_PENDING that is to complete with `code`.
  void FailAtCompletion(OsHandle file, OsOverlapped* ov, std::uint32_t code);

  std::uint32_t GetExecutablePath(std::u16string* path) override;
  std::uint32_t GetEnvironmentPath(const std::u16string& name, std::u16string* path) override;
  std::uint32_t SetThreadError(std::uint32_t code) override;
  std::uint32_t GetClusterGeometry(char16_t drive, std::uint32_t* sectorsPerCluster,
                                   std::uint32_t* bytesPerSector) override;
  std::uint32_t GetVolumeFirstDisk(char16_t drive, std::uint32_t* diskNumber) override;
  std::uint32_t GetDiskPhysicalSector(std::uint32_t diskNumber, std::uint32_t* bytes) override;
  std::uint32_t GetFolderIoUnit(const std::u16string& folder, std::uint32_t* unit) override;
  std::uint32_t GetOverlappedResult(OsHandle file, OsOverlapped* ov, std::uint32_t* done, bool wait) override;
  std::uint32_t DequeueCompletion(OsHandle port, std::uint32_t timeoutMs, std::uint32_t* bytes, std::uintptr_t* key,
                                  OsOverlapped** ov) override;
  std::uint32_t AssociateWithPort(OsHandle file, OsHandle port, std::uintptr_t key) override;
  std::uint32_t OpenNamedEvent(const std::u16string& name, OsHandle* event) override;
  std::uint32_t WaitForObject(OsHandle object, std::uint32_t timeoutMs) override;
  std::uint32_t CloseHandle(OsHandle handle) override;
  std::uint32_t OpenUdpSocket(OsHandle* socket) override;
  std::uint32_t SendUdp(OsHandle socket, std::uint16_t port, const void* data, std::uint32_t count) override;
  std::uint32_t CloseUdpSocket(OsHandle socket) override;
  std::uint32_t TickCount() override;
  std::uint64_t MicroCount() override;
  void Sleep(std::uint32_t ms) override;

 private:
  std::mutex mutex_;
  std::map<OsOverlapped*, std::uint32_t> failedCompletions_;
  std::map<OsHandle, std::pair<OsHandle, std::uintptr_t>> portOf_;  // file -> (port, key)
  std::set<OsHandle> fakeEvents_;
  std::uintptr_t nextFake_ = 0x7F000000;
};

struct FaultRule {
  OsCall call;
  std::uint32_t code;
  int skip = 0;                 // let this many matching calls pass first
  int times = 1;                // then fail this many (-1: every one after)
  std::u16string pathContains;  // only calls whose path argument contains this
  bool atCompletion = false;    // overlapped read/write: accept (997), then complete with `code`
  // With `code` 0: the call goes through but moves at most this many bytes, and says so
  // without an error, as a transfer that ends early does. -1: no such limit.
  std::int64_t transferLimit = -1;
};

// The next `times` matching transfers (-1: all) move at most `limit` bytes, without an error.
inline FaultRule ShortTransfer(OsCall call, std::uint32_t limit, int times = 1,
                               const std::u16string& pathContains = u"") {
  FaultRule rule{call, 0, 0, times, pathContains, false};
  rule.transferLimit = limit;
  return rule;
}

// Outer layer: counts every call and applies the fault rules.
class FaultOs : public OsWrapper {
 public:
  explicit FaultOs(FakeFacts* facts) : OsWrapper(facts), facts_(facts) {}

  void Fail(const FaultRule& rule);
  void ClearFaults();
  int Calls(OsCall call) const;
  int CallsWithPath(OsCall call, const std::u16string& pathContains) const;
  void ResetCounts();

  // Calls `Later(code, args...)` with a call's own argument list.
  struct LaterCall {
    FaultOs* self;
    std::uint32_t code;
    template <class... A>
    std::uint32_t operator()(A&&... callArgs) const {
      return self->Later(code, callArgs...);
    }
  };
  LaterCall LaterFor(std::uint32_t code) { return {this, code}; }

#define ORVANE_TEST_OVERRIDE(name, params, args)                                                      \
  std::uint32_t name params override {                                                                \
    InFlight inFlight(callsInFlight_);                                                                \
    Hit hit = Check(OsCall::name, PathOf args);                                                       \
    if (hit.code != 0) return hit.atCompletion ? LaterFor(hit.code) args : hit.code;                  \
    if (hit.transferLimit >= 0)                                                                       \
      return Limited(static_cast<std::uint32_t>(hit.transferLimit),                                   \
                     [this](auto&&... limitedArgs) { return OsWrapper::name(limitedArgs...); }) args; \
    return OsWrapper::name args;                                                                      \
  }
  ORVANE_OS_CALLS(ORVANE_TEST_OVERRIDE)
#undef ORVANE_TEST_OVERRIDE

  // Calls still inside this layer (the completion thread may wait in one for seconds).
  int CallsInFlight() const { return callsInFlight_.load(); }

 private:
  struct Hit {
    std::uint32_t code = 0;
    bool atCompletion = false;
    std::int64_t transferLimit = -1;
  };

  // Passes a transfer call on with its byte count cut to `limit`; any other call goes
  // on unchanged. The count is told by its place (after the buffer), since a handle may
  // have the count's type.
  template <class Call>
  struct LimitedCall {
    std::uint32_t limit;
    Call call;
    std::uint32_t Cut(std::uint32_t count) const { return count < limit ? count : limit; }
    std::uint32_t operator()(OsHandle f, void* b, std::uint32_t n, std::uint32_t* d) const {
      return call(f, b, Cut(n), d);
    }
    std::uint32_t operator()(OsHandle f, const void* b, std::uint32_t n, std::uint32_t* d) const {
      return call(f, b, Cut(n), d);
    }
    std::uint32_t operator()(OsHandle f, std::uint64_t o, void* b, std::uint32_t n, std::uint32_t* d) const {
      return call(f, o, b, Cut(n), d);
    }
    std::uint32_t operator()(OsHandle f, std::uint64_t o, const void* b, std::uint32_t n, std::uint32_t* d) const {
      return call(f, o, b, Cut(n), d);
    }
    std::uint32_t operator()(OsHandle f, std::uint64_t o, void* b, std::uint32_t n, std::uint32_t* d,
                             OsHandle e) const {
      return call(f, o, b, Cut(n), d, e);
    }
    std::uint32_t operator()(OsHandle f, void* b, std::uint32_t n, OsOverlapped* ov) const {
      return call(f, b, Cut(n), ov);
    }
    std::uint32_t operator()(OsHandle f, const void* b, std::uint32_t n, OsOverlapped* ov) const {
      return call(f, b, Cut(n), ov);
    }
    template <class... A>
    std::uint32_t operator()(A&&... callArgs) const {
      return call(callArgs...);
    }
  };
  template <class Call>
  static LimitedCall<Call> Limited(std::uint32_t limit, Call call) {
    return {limit, call};
  }

  struct RuleState {
    FaultRule rule;
    int seen = 0;
    int failed = 0;
  };
  Hit Check(OsCall call, const std::u16string* path);

  template <class... Rest>
  static const std::u16string* PathOf(const std::u16string& path, const Rest&...) {
    return &path;
  }
  template <class... Any>
  static const std::u16string* PathOf(const Any&...) {
    return nullptr;
  }

  // A fault at completion: the call is accepted and its completion reports `code`.
  std::uint32_t Later(std::uint32_t code, OsHandle file, void*, std::uint32_t, OsOverlapped* ov);
  std::uint32_t Later(std::uint32_t code, OsHandle file, const void*, std::uint32_t, OsOverlapped* ov);
  template <class... Any>
  std::uint32_t Later(std::uint32_t code, const Any&...) {
    return code;
  }

  struct InFlight {
    explicit InFlight(std::atomic<int>& n) : n_(n) { ++n_; }
    ~InFlight() { --n_; }
    std::atomic<int>& n_;
  };

  std::atomic<int> callsInFlight_{0};
  FakeFacts* facts_;
  mutable std::mutex mutex_;
  std::vector<RuleState> rules_;
  std::map<OsCall, int> counts_;
  std::vector<std::pair<OsCall, std::u16string>> pathCalls_;
};

// Installs FakeFacts + FaultOs over the backend for one test's lifetime.
class ScopedTestOs {
 public:
  ScopedTestOs() : facts(&PlatformOs()), faults(&facts) { InstallOs(&faults); }
  // Waits until no thread is inside the layer: the completion thread, blocked in a port
  // wait that began here, is woken with an empty packet.
  ~ScopedTestOs();
  ScopedTestOs(const ScopedTestOs&) = delete;
  ScopedTestOs& operator=(const ScopedTestOs&) = delete;

  FakeFacts facts;
  FaultOs faults;
};

}  // namespace orvane::test
