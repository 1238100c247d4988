// The backend's one writer thread. An overlapped write on a file tied to a completion
// port is carried out there, so the thread that issued it never waits for the disk,
// and its completion arrives through the port as on Windows.
#pragma once

#include <cstdint>
#include <memory>

#include "os/os.h"
#include "os/posix/event.h"
#include "os/posix/file_object.h"

namespace orvane::posix {

struct PortWrite {
  std::shared_ptr<FileObject> file;  // kept open until the write is done, even if closed meanwhile
  const void* buffer = nullptr;
  std::uint32_t count = 0;
  std::uint64_t offset = 0;
  OsOverlapped* ov = nullptr;
  std::shared_ptr<EventObject> event;
  PortBinding binding;
};

// Writes, finishes the record and posts the packet.
void CarryOut(const PortWrite& write);

// Queues the write for the writer thread, starting it on first use. False when no
// thread or no memory could be had; the caller then carries the write out itself.
bool HandToWriter(const PortWrite& write);

}  // namespace orvane::posix
