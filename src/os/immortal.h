// A process-wide object in static storage, never destroyed, so threads still running
// at exit may use it. It is made while the module is loaded, by its static
// initialisation; a use before that (from another object's load-time set-up) makes it
// there and then. Either way the making takes no heap memory and no lock of the
// runtime's (whose lazy set-up can fail for lack of memory): only a `Mutex`, and the
// object's own constructor, which must not throw.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>

#include "os/sync.h"

namespace orvane {

template <class T, class Tag>
class ImmortalObject {
  static_assert(std::is_nothrow_default_constructible<T>::value,
                "a process-wide object is made where nothing may fail");

 public:
  static T& Get() {
    static_cast<void>(&atLoad_);  // naming it has every object that is used made at load
    T* made = object_.load(std::memory_order_acquire);
    return made ? *made : Make();
  }

 private:
  // Out of line, so that the lookups which inline Get() carry only its first load.
#if defined(__GNUC__)
  __attribute__((noinline, cold))
#endif
  static T&
  Make() {
    MutexHold hold(making_);
    T* made = object_.load(std::memory_order_relaxed);
    if (!made) {
      made = new (storage_) T();
      object_.store(made, std::memory_order_release);
    }
    return *made;
  }

  struct AtLoad {
    AtLoad() { Get(); }
  };

  alignas(T) static unsigned char storage_[sizeof(T)];
  static Mutex making_;
  static std::atomic<T*> object_;
  static AtLoad atLoad_;
};

template <class T, class Tag>
alignas(T) unsigned char ImmortalObject<T, Tag>::storage_[sizeof(T)];
template <class T, class Tag>
Mutex ImmortalObject<T, Tag>::making_;
template <class T, class Tag>
std::atomic<T*> ImmortalObject<T, Tag>::object_{nullptr};
template <class T, class Tag>
typename ImmortalObject<T, Tag>::AtLoad ImmortalObject<T, Tag>::atLoad_;

// `Tag` tells apart two such objects of the same type.
template <class T, class Tag = T>
T& Immortal() {
  return ImmortalObject<T, Tag>::Get();
}

}  // namespace orvane
