// Where log messages go (the server's port and announced event name): one store for
// the process, kept past exit, that the logport setting and test processes move.
#include <atomic>

#include "os/immortal.h"
#include "os/os.h"
#include "os/sync.h"

namespace orvane {

namespace {

constexpr char16_t DEFAULT_EVENT_NAME[] = u"Global\\ovlogserver";

struct LogServerAddressStore {
  Mutex mutex;
  std::u16string eventName;                // empty: the default name, so making the store takes no memory
  std::atomic<std::uint16_t> port{61166};  // 0xEEEE
};

// Never destroyed: the module's last message may come while the process exits.
LogServerAddressStore& TheStore() { return Immortal<LogServerAddressStore>(); }

}  // namespace

std::u16string LogServerEventName() {
  LogServerAddressStore& store = TheStore();
  MutexHold lock(store.mutex);
  return store.eventName.empty() ? std::u16string(DEFAULT_EVENT_NAME) : store.eventName;
}

std::uint16_t LogServerPort() { return TheStore().port.load(std::memory_order_relaxed); }

void SetLogServerAddress(const std::u16string& eventName, std::uint16_t port) {
  LogServerAddressStore& store = TheStore();
  {
    MutexHold lock(store.mutex);
    store.eventName = eventName;
  }
  store.port.store(port, std::memory_order_relaxed);
}

}  // namespace orvane
