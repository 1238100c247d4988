/*
 * Builds an in-memory description for demo content: a 64-byte binary header with one index record
 * that starts at 0 and has nothing present, followed by an XML list of equal-sized pieces laid end
 * to end and a zero byte.
 */
#include "description_image.h"

#include <cstdint>
#include <cstdio>

namespace orvane_tool {

namespace {

void PutLittleEndian(std::vector<unsigned char>& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The result goes inside a double-quoted attribute, so the double quote must be escaped along with
// the ampersand and the less-than sign.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<unsigned char> MakeDescriptionImage(const std::string& folder, unsigned pieces, unsigned pieceSize) {
  const std::uint64_t length = std::uint64_t(pieces) * pieceSize;
  std::string xml = "<c><d h=\"" + Escaped(folder) + "\" n=\"demo\">";
  for (unsigned i = 0; i < pieces; ++i) {
    char piece[160];
    // Offset and size are written in hexadecimal: the piece with index 3 and a size of 65536 gets
    // o="30000" and s="10000".
    std::snprintf(piece, sizeof piece, "<f n=\"piece%03u.bin\" o=\"%llx\" s=\"%x\" t=\"5F000000\"/>", i,
                  static_cast<unsigned long long>(std::uint64_t(i) * pieceSize), pieceSize);
    xml += piece;
  }
  xml += "</d></c>";

  // Header bytes not set below stay 0, and the extra byte ends the XML with a zero.
  std::vector<unsigned char> image(64 + xml.size() + 1, 0);
  PutLittleEndian(image, 0, length, 8);        // totalLength
  PutLittleEndian(image, 8, 0, 8);             // availableLength: nothing yet
  PutLittleEndian(image, 30, 1, 2);            // one index record, short form
  PutLittleEndian(image, 32, 0, 8);            // record start
  PutLittleEndian(image, 40, length, 4);       // record size
  PutLittleEndian(image, 44, 0, 4);            // present bytes
  for (std::size_t i = 0; i < xml.size(); ++i) image[64 + i] = static_cast<unsigned char>(xml[i]);
  return image;
}

}  // namespace orvane_tool
