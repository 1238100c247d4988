// The backend's one writer thread. An overlapped write on a file tied to a completion
// port is carried out there, so the thread that issued it never waits for the disk,
// and its completion arrives through the port as on Windows.
#pragma once

#include <cstdint>
#include <memory>

#include "os/os.h"
#include "os/posix/event.h"
#include "os/posix/file_object.h"
#include "os/posix/port_object.h"

namespace orvane::posix {

struct PortWrite {
  std::shared_ptr<FileObject> file;  // kept open until the write is done, even if closed meanwhile
  const void* buffer = nullptr;
  std::uint32_t count = 0;
  std::uint64_t offset = 0;
  OsOverlapped* ov = nullptr;
  std::shared_ptr<EventObject> event;
  PortBinding binding;
  PacketSlot slot;  // room for the completion packet, taken before the write is handed over
};

// Writes, finishes the record and posts the packet.
void CarryOut(PortWrite& write) noexcept;

// Moves the write to the writer thread's queue, starting the thread on first use.
// False when no thread or no memory could be had: `write` is then as it was, and the
// caller carries it out itself.
bool HandToWriter(PortWrite& write);

}  // namespace orvane::posix
