// The life of an OsOverlapped record, kept as Windows keeps an OVERLAPPED: `internal`
// holds IN_FLIGHT while the operation runs, then its Win32 code, with the bytes moved
// in `internalHigh`; the record's event is reset when the operation starts and
// signalled when it ends.
#pragma once

#include <cstdint>
#include <memory>

#include "os/os.h"
#include "os/posix/event.h"
#include "os/posix/file_object.h"
#include "os/posix/port_object.h"

namespace orvane::posix {

constexpr std::uintptr_t IN_FLIGHT = 0x103;  // STATUS_PENDING

// The event named by `ov->event`, or null when it names none.
Ref<EventObject> EventOf(const OsOverlapped* ov);

// Resets the event and marks the record in flight.
void BeginOverlapped(OsOverlapped* ov, EventObject* event);

// Signals the event, then stores the outcome and wakes GetOverlappedResult waiters.
// The record is not touched afterwards: its owner may free it as soon as it sees the end.
void FinishOverlapped(OsOverlapped* ov, std::uint32_t status, std::uint32_t bytes, EventObject* event);
// The same for an operation that ended inside the call that issued it, before the call
// returned: no lock is taken unless a GetOverlappedResult already waits.
void FinishOnIssuingThread(OsOverlapped* ov, std::uint32_t status, std::uint32_t bytes, EventObject* event);

// The outcome of a record, waiting for it when `wait`; IO_INCOMPLETE while in flight.
std::uint32_t OverlappedResult(OsOverlapped* ov, bool wait, std::uint32_t* done);

// Takes the room for the completion packet of an operation on a file tied to a port,
// before the operation starts: false without memory (the operation must then fail at
// once). Nothing to take for a file without a port.
bool ReservePacket(const PortBinding& binding, PacketSlot* slot);

// Queues the completion packet of a finished operation on the file's port, if it has
// one, in the room taken for it. Takes no memory.
void PostToBinding(const PortBinding& binding, OsOverlapped* ov, std::uint32_t status, std::uint32_t bytes,
                   PacketSlot& slot) noexcept;

}  // namespace orvane::posix
