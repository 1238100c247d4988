// What a description file claims present, and the changes put makes to it: the bytes
// it stores marked pending before (when they were claimed) and present after. Only the
// header image changes; the text (plain or enciphered) is kept byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_tool {

struct Claim {
  std::uint64_t bytes = 0;             // claimed present within the range asked about
  std::vector<std::uint32_t> records;  // the records that claim them
};

// Bytes of [0, end) that the records of a description file's `bytes` claim present
// (none when allPending is set).
Claim ClaimedWithin(const std::string& bytes, std::uint64_t end);

// Marks every record that starts below `end` pending. False when the bytes hold no
// complete header image.
bool MarkPending(std::string* bytes, std::uint64_t end);

// Marks the bytes [0, end) present: each record that starts below `end` claims its
// leading bytes up to `end`. Under allPending every other record is first made
// pending and allPending cleared, so nothing else comes to count as present. When
// the records then claim every byte, the available length becomes the total length.
// `records` gets the number of records changed.
bool MarkPresent(std::string* bytes, std::uint64_t end, std::uint32_t* records);

}  // namespace orvane_tool
