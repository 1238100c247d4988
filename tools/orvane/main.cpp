// orvane: the module's command-line tool.
//   orvane demo <folder> [pieces] [piece-size]
// Stores a content of several piece files under <folder> through the module's exports,
// closes it, opens it again and reads it back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orvane.h"
#include "description_image.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: orvane demo <folder> [pieces] [piece-size]\n");
  return 2;
}

std::vector<unsigned char> Pattern(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t x = 0x12345678;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}

int Demo(const std::string& folder, unsigned pieces, unsigned pieceSize) {
  const OV_ContentId id = {0x0DE0C0DE, 0x0001, 0x0002, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
  const std::uint64_t length = std::uint64_t(pieces) * pieceSize;
  std::vector<unsigned char> image = orvane_tool::MakeDescriptionImage(folder, pieces, pieceSize);
  const std::vector<unsigned char> content = Pattern(static_cast<std::size_t>(length));

  OV_Handle h = OV_OpenFile2(&id, OV_GENERIC_READ | OV_GENERIC_WRITE, image.data());
  if (h == OV_INVALID_HANDLE) {
    std::fprintf(stderr, "open for writing failed (is %s a writable folder?)\n", folder.c_str());
    return 1;
  }
  std::printf("opened content of %llu bytes in %u pieces under %s\n", (unsigned long long)OV_GetFileLength(h), pieces,
              folder.c_str());
  const std::uint32_t chunk = 64 * 1024;
  for (std::uint64_t at = 0; at < length; at += chunk) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, length - at)), done = 0;
    std::uint32_t rc = OV_WriteFile(h, content.data() + at, n, &done);
    if (rc != 0 || done != n) {
      std::fprintf(stderr, "write at %llu failed: %u (%u of %u bytes)\n", (unsigned long long)at, rc, done, n);
      OV_CloseFile(h);
      return 1;
    }
  }
  std::uint32_t flushed = OV_FlushFileBuffers(h);
  OV_CloseFile(h);
  std::printf("wrote %llu bytes, flush result %u\n", (unsigned long long)length, flushed);
  if (flushed != 0) return 1;

  h = OV_OpenFile2(&id, OV_GENERIC_READ, image.data());
  if (h == OV_INVALID_HANDLE) {
    std::fprintf(stderr, "reopen failed\n");
    return 1;
  }
  std::vector<unsigned char> back(content.size());
  std::uint32_t done = 0;
  std::uint32_t rc = OV_ReadFile(h, back.data(), static_cast<std::uint32_t>(back.size()), &done);
  OV_CloseFile(h);
  bool same = rc == 0 && done == back.size() && back == content;
  std::printf("read back %u bytes, result %u: %s\n", done, rc, same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "demo") != 0) return Usage();
  unsigned pieces = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0)) : 8;
  unsigned pieceSize = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 0)) : 256 * 1024;
  if (pieces == 0 || pieceSize == 0 || std::uint64_t(pieces) * pieceSize > (256u << 20)) return Usage();
  return Demo(argv[2], pieces, pieceSize);
}
