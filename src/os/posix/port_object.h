// A completion port: a queue of completion packets that threads wait on.
#pragma once

#include <condition_variable>
#include <list>
#include <mutex>

#include "os/posix/objects.h"

namespace orvane::posix {

struct CompletionPacket {
  std::uint32_t bytes = 0;
  std::uintptr_t key = 0;
  OsOverlapped* ov = nullptr;
  std::uint32_t status = 0;  // the Win32 code of the finished operation
};

// Room for one packet, taken before an operation starts, so that its completion can
// always be queued: a port never drops a packet.
class PacketSlot {
 public:
  // False without memory.
  bool Reserve() noexcept;
  bool reserved() const { return !node_.empty(); }

 private:
  friend class PortObject;
  std::list<CompletionPacket> node_;
};

class PortObject final : public Object {
 public:
  static constexpr ObjectKind KIND = ObjectKind::Port;

  PortObject() : Object(KIND) {}

  // 0, or NOT_ENOUGH_MEMORY.
  std::uint32_t Post(const CompletionPacket& packet);
  // Queues the packet in the room the slot holds; takes no memory.
  void Post(PacketSlot& slot, const CompletionPacket& packet) noexcept;
  // 0 with the oldest packet, WAIT_TIMEOUT when none came in time, or
  // ABANDONED_WAIT_0 once the port's handle is closed.
  std::uint32_t Dequeue(std::uint32_t timeoutMs, CompletionPacket* packet);
  void Closing() override;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::list<CompletionPacket> packets_;
  bool closed_ = false;
};

}  // namespace orvane::posix
