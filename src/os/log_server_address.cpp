#include <atomic>
#include <mutex>

#include "os/os.h"
#include "os/immortal.h"

namespace orvane {

namespace {

struct LogServerAddressStore {
  std::mutex mutex;
  std::u16string eventName = u"Global\\ovlogserver";
  std::atomic<std::uint16_t> port{61166};  // 0xEEEE
};

// Never destroyed: the module's last message may come while the process exits.
LogServerAddressStore& TheStore() {
  return Immortal<LogServerAddressStore>();
}

}  // namespace

std::u16string LogServerEventName() {
  LogServerAddressStore& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.eventName;
}

std::uint16_t LogServerPort() { return TheStore().port.load(std::memory_order_relaxed); }

void SetLogServerAddress(const std::u16string& eventName, std::uint16_t port) {
  LogServerAddressStore& store = TheStore();
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    store.eventName = eventName;
  }
  store.port.store(port, std::memory_order_relaxed);
}

}  // namespace orvane
