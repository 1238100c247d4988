/*
 * Puts two layers between the module and the platform backend. A call enters FaultOs, which counts
 * it and may fail or shorten it, then reaches FakeFacts, which answers from the test's settings or
 * forwards it. Failures at completion cross both: FaultOs reports the operation as pending, while
 * FakeFacts keeps the code under the OsOverlapped address until GetOverlappedResult or
 * DequeueCompletion collects it. Each layer releases its mutex before a call moves down, so a
 * blocking wait does not hold up other threads' bookkeeping.
 */
#include "support/test_os.h"

#include <cctype>

#include "registry/completion_port.h"
#include "support/alloc_fault.h"

namespace orvane::test {

const char* OsCallName(OsCall call) {
  static const char* const names[] = {
#define ORVANE_TEST_NAME(name, params, args) #name,
      ORVANE_OS_CALLS(ORVANE_TEST_NAME)
#undef ORVANE_TEST_NAME
  };
  // The names and the enum expand from the same list, so an enumerator's value is its index here.
  // Count and values outside the list give "?".
  int index = static_cast<int>(call);
  return index >= 0 && index < static_cast<int>(OsCall::Count) ? names[index] : "?";
}

// ---- FakeFacts ----------------------------------------------------------------

void FakeFacts::FailAtCompletion(OsHandle file, OsOverlapped* ov, std::uint32_t code) {
  std::pair<OsHandle, std::uintptr_t> port{OS_INVALID_HANDLE, 0};
  {
    AllocFaultExempt exempt;
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the event or packet below goes out, because a thread woken by either looks
    // the code up at once.
    failedCompletions_[ov] = code;
    auto it = portOf_.find(file);
    if (it != portOf_.end()) port = it->second;
  }
  ov->internal = code;
  ov->internalHigh = 0;
  if (IsValidHandle(ov->event)) target()->SetEventObject(ov->event);
  // Posted with zero bytes and the key the file was associated with. The packet itself carries no
  // error; DequeueCompletion puts the stored code in its place.
  if (IsValidHandle(port.first)) target()->PostCompletion(port.first, 0, port.second, ov);
}

std::uint32_t FakeFacts::GetOverlappedResult(OsHandle file, OsOverlapped* ov, std::uint32_t* done, bool wait) {
  {
    AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = failedCompletions_.find(ov);
    if (it != failedCompletions_.end()) {
      std::uint32_t code = it->second;
      // Each code is handed out once. Left in the map, it would also fail a later operation that
      // reuses the same OsOverlapped.
      failedCompletions_.erase(it);
      if (done) *done = 0;
      return code;
    }
  }
  return OsWrapper::GetOverlappedResult(file, ov, done, wait);
}

std::uint32_t FakeFacts::DequeueCompletion(OsHandle port, std::uint32_t timeoutMs, std::uint32_t* bytes,
                                           std::uintptr_t* key, OsOverlapped** ov) {
  // Waits before taking the lock; otherwise FailAtCompletion could not record the failure and post
  // the packet this wait may need.
  std::uint32_t result = OsWrapper::DequeueCompletion(port, timeoutMs, bytes, key, ov);
  if (ov && *ov) {
    AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = failedCompletions_.find(*ov);
    if (it != failedCompletions_.end()) {
      result = it->second;
      failedCompletions_.erase(it);
      if (bytes) *bytes = 0;
    }
  }
  return result;
}

std::uint32_t FakeFacts::AssociateWithPort(OsHandle file, OsHandle port, std::uintptr_t key) {
  std::uint32_t result = OsWrapper::AssociateWithPort(file, port, key);
  if (result == 0) {
    AllocFaultExempt exempt;
    std::lock_guard<std::mutex> lock(mutex_);
    portOf_[file] = {port, key};
  }
  return result;
}

std::uint32_t FakeFacts::CloseHandle(OsHandle handle) {
  {
    AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
    std::lock_guard<std::mutex> lock(mutex_);
    // Handle values can be reused, so a stale entry could send a later file's failure to the wrong
    // port.
    portOf_.erase(handle);
    // Fake events are unknown to the backend, so their close ends here.
    if (fakeEvents_.erase(handle)) return 0;
  }
  return OsWrapper::CloseHandle(handle);
}

std::uint32_t FakeFacts::GetExecutablePath(std::u16string* path) {
  if (executablePath) {
    *path = *executablePath;
    // An empty chosen path plays the case where the system cannot tell the executable's path.
    return path->empty() ? err::FILE_NOT_FOUND : 0;
  }
  return OsWrapper::GetExecutablePath(path);
}

std::uint32_t FakeFacts::SetThreadError(std::uint32_t code) {
  {
    AllocFaultExempt exempt;
    std::lock_guard<std::mutex> lock(mutex_);
    threadErrors.push_back(code);
  }
  return OsWrapper::SetThreadError(code);
}

std::uint32_t FakeFacts::GetEnvironmentPath(const std::u16string& name, std::u16string* path) {
  auto it = environmentPaths.find(name);
  if (it != environmentPaths.end() && !it->second.empty()) {
    *path = it->second;
    return 0;
  }
  // An entry with an empty value means the variable is not set, even when no executable path was
  // chosen. A name with no entry reaches the backend only while executablePath is unset.
  if (executablePath || it != environmentPaths.end()) {
    path->clear();
    return err::ENVVAR_NOT_FOUND;
  }
  return OsWrapper::GetEnvironmentPath(name, path);
}

// Matches the upper-case keys of `volumes`: 'c' (99) becomes 'C' (67), and anything outside a to z
// stays as it is.
static char16_t UpperDrive(char16_t drive) {
  return (drive >= u'a' && drive <= u'z') ? static_cast<char16_t>(drive - 32) : drive;
}

std::uint32_t FakeFacts::GetClusterGeometry(char16_t drive, std::uint32_t* sectorsPerCluster,
                                            std::uint32_t* bytesPerSector) {
  auto it = volumes.find(UpperDrive(drive));
  if (it == volumes.end()) return OsWrapper::GetClusterGeometry(drive, sectorsPerCluster, bytesPerSector);
  if (it->second.clusterError) return it->second.clusterError;
  *sectorsPerCluster = it->second.sectorsPerCluster;
  *bytesPerSector = it->second.bytesPerSector;
  return 0;
}

std::uint32_t FakeFacts::GetVolumeFirstDisk(char16_t drive, std::uint32_t* diskNumber) {
  auto it = volumes.find(UpperDrive(drive));
  if (it == volumes.end()) return OsWrapper::GetVolumeFirstDisk(drive, diskNumber);
  if (it->second.volumeError) return it->second.volumeError;
  *diskNumber = it->second.diskNumber;
  return 0;
}

std::uint32_t FakeFacts::GetDiskPhysicalSector(std::uint32_t diskNumber, std::uint32_t* bytes) {
  // Looks for the disk through the volumes on it, in drive letter order. If C and D both name disk
  // 0, C's entry answers; a volume with a volumeError is passed over.
  for (const auto& [drive, facts] : volumes) {
    if (facts.volumeError == 0 && facts.diskNumber == diskNumber) {
      if (facts.diskError) return facts.diskError;
      *bytes = facts.physicalSector;
      return 0;
    }
  }
  return OsWrapper::GetDiskPhysicalSector(diskNumber, bytes);
}

std::uint32_t FakeFacts::GetFolderIoUnit(const std::u16string& folder, std::uint32_t* unit) {
  if (folderIoUnit) {
    *unit = *folderIoUnit;
    return 0;
  }
  return OsWrapper::GetFolderIoUnit(folder, unit);
}

std::uint32_t FakeFacts::OpenNamedEvent(const std::u16string& name, OsHandle* event) {
  // Set to false, the setting still yields an event; only waiting on it then times out. Fake
  // events and fake sockets draw on one counter, starting at 0x7F000001, so their values differ.
  if (!logServerRunning) return OsWrapper::OpenNamedEvent(name, event);
  AllocFaultExempt exempt;
  std::lock_guard<std::mutex> lock(mutex_);
  *event = ++nextFake_;
  fakeEvents_.insert(*event);
  return 0;
}

std::uint32_t FakeFacts::WaitForObject(OsHandle object, std::uint32_t timeoutMs) {
  {
    AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
    std::lock_guard<std::mutex> lock(mutex_);
    // Answers at once whatever the timeout, and reads the setting on each wait, so a test can stop
    // or start the server after the event was opened.
    if (fakeEvents_.count(object)) return (logServerRunning && *logServerRunning) ? 0 : err::WAIT_TIMEOUT;
  }
  return OsWrapper::WaitForObject(object, timeoutMs);
}

std::uint32_t FakeFacts::OpenUdpSocket(OsHandle* socket) {
  if (!captureUdp) return OsWrapper::OpenUdpSocket(socket);
  AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
  std::lock_guard<std::mutex> lock(mutex_);
  *socket = ++nextFake_;
  return 0;
}

std::uint32_t FakeFacts::SendUdp(OsHandle socket, std::uint16_t port, const void* data, std::uint32_t count) {
  if (!captureUdp) return OsWrapper::SendUdp(socket, port, data, count);
  AllocFaultExempt exempt;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Copies the bytes, as the caller may reuse its buffer after the call.
  datagrams.push_back({port, std::vector<std::uint8_t>(bytes, bytes + count)});
  return 0;
}

std::uint32_t FakeFacts::CloseUdpSocket(OsHandle socket) {
  // Decided by the flag alone, so captureUdp must not change between opening a socket and closing
  // it.
  if (!captureUdp) return OsWrapper::CloseUdpSocket(socket);
  return 0;
}

std::uint32_t FakeFacts::TickCount() {
  if (!fakeClock) return OsWrapper::TickCount();
  AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
  std::lock_guard<std::mutex> lock(mutex_);
  return ticks;
}

std::uint64_t FakeFacts::MicroCount() {
  if (!fakeClock) return OsWrapper::MicroCount();
  std::lock_guard<std::mutex> lock(mutex_);
  // With ticks 1000 and micros 250 this gives 1000250. Widening comes before the multiplication,
  // which would wrap in 32 bits once ticks passes 4294967.
  return std::uint64_t(ticks) * 1000 + micros;
}

void FakeFacts::Sleep(std::uint32_t ms) {
  if (!fakeClock) return OsWrapper::Sleep(ms);
  {
    AllocFaultExempt exempt;
    std::lock_guard<std::mutex> lock(mutex_);
    // Time moves only by the amount asked: Sleep(50) at tick 1000 leaves 1050. `ticks` wraps at 32
    // bits, while sleptMs keeps the full total.
    ticks += ms;
    sleptMs += ms;
    sleeps.push_back(ms);
  }
  // Let other threads run, as a real sleep would.
  target()->YieldProcessor();
}

// ---- FaultOs ------------------------------------------------------------------

void FaultOs::Fail(const FaultRule& rule) {
  AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({rule});
}

void FaultOs::ClearFaults() {
  AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
}

int FaultOs::Calls(OsCall call) const {
  AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(call);
  return it == counts_.end() ? 0 : it->second;
}

int FaultOs::CallsWithPath(OsCall call, const std::u16string& pathContains) const {
  AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  // Holds just the calls whose first argument is a path; an empty pathContains matches all of
  // those for the given call.
  for (const auto& [c, path] : pathCalls_)
    if (c == call && path.find(pathContains) != std::u16string::npos) ++n;
  return n;
}

void FaultOs::ResetCounts() {
  AllocFaultExempt exempt;  // the layer's own bookkeeping, its lock's set-up included
  std::lock_guard<std::mutex> lock(mutex_);
  // The rules keep their own progress, so resetting here does not restart a skip or times count.
  counts_.clear();
  pathCalls_.clear();
}

FaultOs::Hit FaultOs::Check(OsCall call, const std::u16string* path) {
  AllocFaultExempt exempt;  // the layer's own bookkeeping is not the module's memory
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before any rule is tried, so calls that are made to fail are included in Calls().
  ++counts_[call];
  if (path) pathCalls_.emplace_back(call, *path);
  for (RuleState& state : rules_) {
    const FaultRule& rule = state.rule;
    if (rule.call != call) continue;
    if (!rule.pathContains.empty() && (!path || path->find(rule.pathContains) == std::u16string::npos)) continue;
    // With skip 1 and times 2, the first match passes, the second and third fail, and the fourth
    // passes. A used-up rule lets later ones have their turn, but a call that one rule takes is
    // not seen by the rules after it, so it does not use up their skip.
    if (state.seen++ < rule.skip) continue;
    if (rule.times >= 0 && state.failed >= rule.times) continue;
    ++state.failed;
    return {rule.code, rule.atCompletion, rule.code == 0 ? rule.transferLimit : -1};
  }
  return {};
}

std::uint32_t FaultOs::Later(std::uint32_t code, OsHandle file, void*, std::uint32_t, OsOverlapped* ov) {
  // The operation never reaches the backend, so no data moves. Its completion is signalled before
  // IO_PENDING is returned, so another thread may handle it before the caller sees the result.
  facts_->FailAtCompletion(file, ov, code);
  return err::IO_PENDING;
}

// Needed beside the void* form: without it a write's const buffer would select the catch-all
// template, which returns the code at once instead of at completion.
std::uint32_t FaultOs::Later(std::uint32_t code, OsHandle file, const void*, std::uint32_t, OsOverlapped* ov) {
  facts_->FailAtCompletion(file, ov, code);
  return err::IO_PENDING;
}

ScopedTestOs::~ScopedTestOs() {
  // Comes first so that new calls stop entering and the count can fall to zero. The members are
  // destroyed only after this body, `faults` before the `facts` it points to.
  InstallOs(nullptr);
  // Another thread's call that entered the layer before it left; a test's completion
  // thread has ended before, with the test's process made after this layer.
  while (faults.CallsInFlight() > 0) PlatformOs().Sleep(1);
}

}  // namespace orvane::test
