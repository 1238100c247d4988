// The objects that OsHandle values name. A handle is a slot of the backend's object
// table and that slot's generation, not an address: a made-up or closed handle is
// recognised (error 6) instead of being followed, and it is decoded without a lock or a
// search. Each slot counts the calls using its object; a close takes the handle away at
// once, and the object lives on until the last of those calls lets it go.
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

struct ObjectSlot;

// Gives back a use that a lookup counted; the last use of a closed handle's slot drops
// the table's reference to the object and frees the slot.
void ReleaseObjectSlot(ObjectSlot* slot) noexcept;
// The table's reference to the slot's object, for a holder that keeps it past its use
// (a write handed to another thread). Only while the slot's use is held.
const std::shared_ptr<Object>& SlotOwner(const ObjectSlot* slot) noexcept;

// The object a handle named when it was looked up, in use until this goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(ObjectSlot* slot, T* object) noexcept : slot_(slot), object_(object) {}
  Ref(Ref&& other) noexcept : slot_(other.slot_), object_(other.object_) {
    other.slot_ = nullptr;
    other.object_ = nullptr;
  }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Reset();
      std::swap(slot_, other.slot_);
      std::swap(object_, other.object_);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  ObjectSlot* slot() const { return slot_; }

  // A shared owner of the object, which may outlive this use and the handle.
  std::shared_ptr<T> Share() const { return object_ ? std::static_pointer_cast<T>(SlotOwner(slot_)) : nullptr; }

 private:
  void Reset() noexcept {
    if (slot_) ReleaseObjectSlot(slot_);
    slot_ = nullptr;
    object_ = nullptr;
  }

  ObjectSlot* slot_ = nullptr;
  T* object_ = nullptr;
};

// Gives `object` a handle: 0, or NOT_ENOUGH_MEMORY (the object is then dropped).
std::uint32_t AddObject(std::shared_ptr<Object> object, OsHandle* handle);

// The object a handle names with a use of its slot counted (`*slot`), or null.
Object* UseObject(OsHandle handle, ObjectSlot** slot) noexcept;

// The object a handle names, or null.
inline Ref<Object> FindObject(OsHandle handle) {
  ObjectSlot* slot = nullptr;
  Object* object = UseObject(handle, &slot);
  return Ref<Object>(slot, object);
}

// The object of kind T::KIND a handle names, or null.
template <class T>
Ref<T> Find(OsHandle handle) {
  ObjectSlot* slot = nullptr;
  Object* object = UseObject(handle, &slot);
  if (object && object->kind() == T::KIND) return Ref<T>(slot, static_cast<T*>(object));
  if (object) ReleaseObjectSlot(slot);
  return Ref<T>();
}

// Takes the handle out of the table and runs the object's Closing(); 0, or
// INVALID_HANDLE when it names no object (of kind `only`, when given).
std::uint32_t RemoveObject(OsHandle handle, const ObjectKind* only = nullptr);

}  // namespace orvane::posix
