// Os(): the installed layer when a test put one in, the platform backend otherwise.
#include "os/os.h"

#include <atomic>

namespace orvane {

namespace {
std::atomic<OsLayer*> g_installed{nullptr};
}

OsLayer& Os() {
  OsLayer* layer = g_installed.load(std::memory_order_acquire);
  return layer ? *layer : PlatformOs();
}

// Pairs with the acquire in Os(), so callers see the layer's construction completed.
void InstallOs(OsLayer* layer) { g_installed.store(layer, std::memory_order_release); }

}  // namespace orvane
