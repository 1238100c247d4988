// Builders for description header images and parsed texts, shared by the tests here.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "description/content_entry.h"
#include "support/test_os.h"

namespace orvane::test {

struct HeaderFields {
  std::uint64_t totalLength = 0;
  std::uint64_t availableLength = 0;
  std::uint8_t flags = 0;       // byte 18
  std::uint8_t allPending = 0;  // byte 19
  std::uint32_t textLength = 0;
  std::uint32_t recordCount = 0;  // the whole word at 28; its high half is recordCount16
};

template <class T>
void PutLittleEndian(std::string& bytes, std::size_t at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string HeaderImage(const HeaderFields& f) {
  std::string bytes(32, '\0');
  PutLittleEndian(bytes, 0, f.totalLength);
  PutLittleEndian(bytes, 8, f.availableLength);
  bytes[16] = 'U';  // uninterpreted bytes travel with the header
  bytes[17] = 'V';
  bytes[18] = static_cast<char>(f.flags);
  bytes[19] = static_cast<char>(f.allPending);
  bytes[20] = 'W';
  PutLittleEndian(bytes, 24, f.textLength);
  PutLittleEndian(bytes, 28, f.recordCount);
  return bytes;
}

inline void AppendIndexRecord(std::string& image, std::uint64_t start, std::uint32_t size, std::uint32_t present) {
  std::string record(32, '\0');
  PutLittleEndian(record, 0, start);
  PutLittleEndian(record, 8, size);
  PutLittleEndian(record, 12, present);
  record[16] = 'R';
  image += record;
}

inline FaultRule Fault(OsCall call, std::uint32_t code, int skip = 0, int times = 1) {
  FaultRule rule{call, code, 0, 1, {}, false};
  rule.skip = skip;
  rule.times = times;
  return rule;
}

inline std::uint8_t* Bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(&s[0]); }

// Builds an entry from a heap copy that ends exactly at its NUL, so that under the
// address sanitizer any read past the terminator is caught.
inline std::unique_ptr<ContentEntry> ParseText(const std::string& xml) {
  std::unique_ptr<char[]> text(new char[xml.size() + 1]);
  std::memcpy(text.get(), xml.c_str(), xml.size() + 1);
  return BuildContentEntry(text.get(), nullptr);
}

struct PieceView {
  std::uint64_t start;
  std::uint64_t size;
  std::u16string path;
  bool operator==(const PieceView& o) const { return start == o.start && size == o.size && path == o.path; }
};

inline void PrintTo(const PieceView& v, std::ostream* os) {
  *os << "{" << v.start << ", " << v.size << ", \"";
  for (char16_t c : v.path) *os << (c < 0x80 ? static_cast<char>(c) : '?');
  *os << "\"}";
}

inline std::vector<PieceView> Pieces(const ContentEntry& entry) {
  std::vector<PieceView> out;
  for (const PieceRecord& piece : entry.pieces) {
    std::u16string path;
    AppendPiecePath(path, piece);
    out.push_back({piece.start, piece.size, path});
  }
  return out;
}

}  // namespace orvane::test
