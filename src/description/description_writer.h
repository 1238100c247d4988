// Writes content descriptions: the header, the index records and the XML text, as a
// description file (text optionally enciphered) or as the in-memory image a host hands
// to OV_OpenFile2. Everything that makes a description goes through here, so what is
// written is exactly what the loader and the parser read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "description/description_header.h"

namespace orvane {

// One piece as written; names and folders are UTF-8 and escaped on the way out.
struct DescribedPiece {
  std::string name;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::string folder;  // relative, levels separated by '\'; empty = top
  std::uint32_t time = 0;
  std::uint32_t attributes = 0x20;
};

struct DescriptionLayout {
  std::string h;  // UTF-8, the module's path form
  std::string p;  // empty: the h folder serves both
  std::vector<DescribedPiece> pieces;
  // Empty: one record per piece, nothing present.
  std::vector<IndexRecord> records;
  bool allPending = false;
  std::uint64_t availableLength = 0;
  // The header's total length when it is to differ from the end of the pieces.
  std::optional<std::uint64_t> headerLength;
};

// End of the furthest piece: the content's length as the header gives it.
std::uint64_t LayoutLength(const DescriptionLayout& layout);

// The records the header carries: the explicit ones, or one per piece.
std::vector<IndexRecord> LayoutRecords(const DescriptionLayout& layout);

// The XML text. Consecutive pieces of one folder share its levels.
std::string DescriptionXml(const DescriptionLayout& layout);

// Header and records, 32 * (N + 1) bytes, for `records` and a text of `textLength`
// bytes. The record count goes in the form that the record-count rule reads back as
// N; false (with `problem` set) when no form can say N for this length.
bool WriteHeaderImage(const DescriptionLayout& layout, const std::vector<IndexRecord>& records,
                      std::uint32_t textLength, std::string* out, std::string* problem);

// A description file: header image, then `text` (the XML, or another text a caller
// wants to store), enciphered under `key` (8 bytes) when it is not null.
bool WriteDescriptionFile(const DescriptionLayout& layout, const std::string& text, const std::uint8_t* key,
                          std::string* out, std::string* problem);

// The image form: header image, the plain text and a NUL.
bool WriteDescriptionImage(const DescriptionLayout& layout, const std::string& text, std::vector<std::uint8_t>* out,
                           std::string* problem);

// XML escaping of an attribute value: & < > and the double quote.
std::string EscapeXmlAttribute(const std::string& text);

}  // namespace orvane
