// A process-wide object made on first use in static storage and never destroyed: its
// making takes no heap memory, so no thread can fail for lack of it on first use, and
// threads still running at exit may use it.
#pragma once

#include <new>

namespace orvane {

// `Tag` tells apart two such objects of the same type.
template <class T, class Tag = T>
T& Immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = new (storage) T();
  return *object;
}

}  // namespace orvane
