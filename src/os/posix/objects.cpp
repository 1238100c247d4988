#include "os/posix/objects.h"

#include "os/immortal.h"

#include <mutex>
#include <unordered_map>

namespace orvane::posix {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<OsHandle, std::shared_ptr<Object>> objects;
};

// Never destroyed: threads of the module may still close handles while the process exits.
Registry& TheRegistry() { return Immortal<Registry>(); }

}  // namespace

std::uint32_t AddObject(std::shared_ptr<Object> object, OsHandle* handle) {
  *handle = OS_INVALID_HANDLE;
  if (!object) return err::NOT_ENOUGH_MEMORY;
  OsHandle value = reinterpret_cast<OsHandle>(object.get());
  Registry& registry = TheRegistry();
  try {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.objects.emplace(value, std::move(object));
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
  *handle = value;
  return 0;
}

std::shared_ptr<Object> FindObject(OsHandle handle) {
  if (!IsValidHandle(handle)) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.objects.find(handle);
  return found == registry.objects.end() ? nullptr : found->second;
}

std::uint32_t RemoveObject(OsHandle handle, const ObjectKind* only) {
  if (!IsValidHandle(handle)) return err::INVALID_HANDLE;
  std::shared_ptr<Object> object;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.objects.find(handle);
    if (found == registry.objects.end()) return err::INVALID_HANDLE;
    if (only && found->second->kind() != *only) return err::INVALID_HANDLE;
    object = std::move(found->second);
    registry.objects.erase(found);
  }
  object->Closing();
  return 0;
}

}  // namespace orvane::posix
