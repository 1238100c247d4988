// A parse report's first fault put into one line, ranges in hexadecimal.
#include "description/parse_fault.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/strings.h"

namespace orvane {

namespace {

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The second number is the first byte after the range: start 16 with size 16 reads "bytes 16 to 32
// (0x10+0x10)".
std::string Range(std::uint64_t start, std::uint64_t size) {
  return "bytes " + std::to_string(start) + " to " + std::to_string(start + size) + " (" + Hex(start) + "+" +
         Hex(size) + ")";
}

}  // namespace

std::string ParseFaultText(const ParseReport& report) {
  if (!report.stop.empty()) return "bad text: " + report.stop;
  // A start or size that is no number counts as 0, which then shows as an overlap or a
  // gap far from its cause: name the cause.
  for (const auto& unread : report.unreadNumbers)
    if (unread.letter == 'o' || unread.letter == 's')
      return std::string("bad number: the piece \"") + Utf16ToUtf8(unread.path) + "\" has an " + unread.letter +
             " that is not a hexadecimal number ending at its quote, so it counts as 0";
  for (const auto& piece : report.pieces) {
    if (piece.verdict == ParseReport::UNSAFE_NAME) {
      const std::size_t slash = piece.path.rfind(u'\\');
      const std::u16string name = slash == std::u16string::npos ? piece.path : piece.path.substr(slash + 1);
      if (name.empty()) return "the piece at " + Range(piece.start, piece.size) + " has no name (n)";
      return "unsafe name: the piece \"" + Utf16ToUtf8(piece.path) + "\" at " + Range(piece.start, piece.size) +
             " is not a plain file name";
    }
    if (piece.verdict == ParseReport::TOO_LARGE)
      return "the piece at " + Range(piece.start, piece.size) + " reaches past 2^63 bytes";
    if (piece.verdict == ParseReport::OVERLAP)
      return "overlap: the piece \"" + Utf16ToUtf8(piece.path) + "\" at " + Range(piece.start, piece.size) +
             " overlaps \"" + Utf16ToUtf8(piece.overlaps) + "\"";
  }
  if (!report.foldersUsable) return "the h or p folder is empty or holds control characters";
  std::vector<const ParseReport::Piece*> kept;
  for (const auto& piece : report.pieces) kept.push_back(&piece);
  if (kept.empty()) return "no pieces: the text has no f element with a name and a non-zero size";
  std::sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return a->start < b->start; });
  std::uint64_t end = 0;
  for (const auto* piece : kept) {
    if (piece->start > end)
      return "gap: no piece holds " + Range(end, piece->start - end) + ", before \"" + Utf16ToUtf8(piece->path) + "\"";
    end = piece->start + piece->size;
  }
  return "the pieces do not add up to one unbroken run from 0";
}

}  // namespace orvane
