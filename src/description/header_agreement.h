// Whether a description's header and index records describe the bytes its pieces do.
// The module refuses a content whose do not, and the tool names the same fault: a
// length that reads and the reported length disagree on would have a host stop short
// with success, or loop.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// Empty when `header` (a header and its `recordCount` index records) agrees with
// pieces that end at `piecesLength`: the header's total length equals it, records
// ascend by start without overlap and none reaches past the length. Otherwise the
// first fault in words. May throw std::bad_alloc.
std::string HeaderDisagreement(const std::uint8_t* header, std::uint32_t recordCount, std::uint64_t piecesLength);

}  // namespace orvane
