// The objects that OsHandle values name. A handle is the object's address; a registry
// holds the owning reference, so a made-up or closed handle is recognised (error 6)
// instead of being followed, and a call in flight keeps its object alive while
// another thread closes the handle.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "os/os.h"

namespace orvane::posix {

enum class ObjectKind { File, Event, Port, NamedEvent, Socket };

class Object {
 public:
  explicit Object(ObjectKind kind) : kind_(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectKind kind() const { return kind_; }
  // Runs once when the handle is closed; the object may live on while calls finish.
  virtual void Closing() {}
  // WaitForObject: 0 signalled, WAIT_TIMEOUT, or an error; most kinds cannot be waited on.
  virtual std::uint32_t Wait(std::uint32_t timeoutMs) { return err::INVALID_HANDLE; }

 private:
  const ObjectKind kind_;
};

// A new object, or null when memory is short.
template <class T, class... Args>
std::shared_ptr<T> NewObject(Args&&... args) {
  try {
    return std::make_shared<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Gives `object` a handle: 0, or NOT_ENOUGH_MEMORY (the object is then dropped).
std::uint32_t AddObject(std::shared_ptr<Object> object, OsHandle* handle);

// The object a handle names, or null.
std::shared_ptr<Object> FindObject(OsHandle handle);

// The object of kind T::KIND a handle names, or null.
template <class T>
std::shared_ptr<T> Find(OsHandle handle) {
  std::shared_ptr<Object> object = FindObject(handle);
  if (!object || object->kind() != T::KIND) return nullptr;
  return std::static_pointer_cast<T>(std::move(object));
}

// Takes the handle out of the registry and runs the object's Closing(); 0, or
// INVALID_HANDLE when it names no object (of kind `only`, when given).
std::uint32_t RemoveObject(OsHandle handle, const ObjectKind* only = nullptr);

}  // namespace orvane::posix
