#include "os/posix/objects.h"

#include "os/immortal.h"

#include <array>
#include <cstdint>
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

// The handles this thread looked up last, so that reads through a few kept files pay
// neither the registry's lock nor its hash search. An entry holds no strong reference,
// so a closed handle's object (and its descriptor) still goes when its last call ends.
// While an entry's object lives, no other object can have its address, so an entry
// whose object is alive and not removed answers for that handle as the registry would.
struct Remembered {
  OsHandle handle = OS_INVALID_HANDLE;
  std::weak_ptr<Object> object;
};

// As many as a handle keeps read files by default, so random reads over all of them
// still find theirs here (6 KiB per thread).
constexpr std::size_t REMEMBERED = 256;
thread_local std::array<Remembered, REMEMBERED> remembered;

std::size_t SlotOf(OsHandle handle) {
  const std::uintptr_t bits = static_cast<std::uintptr_t>(handle);
  return static_cast<std::size_t>((bits >> 4) ^ (bits >> 12)) % REMEMBERED;
}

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
  Remembered& entry = remembered[SlotOf(handle)];
  if (entry.handle == handle) {
    // A removal that races with this is as if it came right after the lookup.
    std::shared_ptr<Object> object = entry.object.lock();
    if (object && !object->Removed()) return object;
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.objects.find(handle);
  if (found == registry.objects.end()) return nullptr;
  entry.handle = handle;
  entry.object = found->second;
  return found->second;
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
    object->MarkRemoved();
  }
  object->Closing();
  return 0;
}

}  // namespace orvane::posix
