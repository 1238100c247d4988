// Content descriptions for tests, made by the module's description writer: a fluent
// front that names pieces and records briefly and can replace the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "description/description_writer.h"
#include "support/own_log_server.h"

namespace orvane::test {

struct PieceSpec {
  std::string name;
  std::uint64_t start;
  std::uint64_t size;
  std::string folder;  // relative, levels separated by '\'; empty = top
  std::uint32_t time = 0;
  std::uint32_t attributes = 0x20;
};

struct RecordSpec {
  std::uint64_t start;
  std::uint32_t size;
  std::uint32_t presentLength;
};

class DescriptionBuilder {
 public:
  // h and p folders in the module's path form (UTF-8 here; escaped into the XML).
  DescriptionBuilder(const std::u16string& h, const std::u16string& p = u"");

  // Adds a piece; a content built only of AddPiece calls gets one record per piece
  // unless records are added explicitly.
  DescriptionBuilder& AddPiece(const PieceSpec& piece);
  // `count` pieces of `size` bytes named "p<i>.bin" in `folder`, back to back from 0.
  DescriptionBuilder& AddPieces(unsigned count, std::uint64_t size, const std::string& folder = "");
  DescriptionBuilder& AddRecord(const RecordSpec& record);
  DescriptionBuilder& AllPending(bool on = true);
  DescriptionBuilder& AvailableLength(std::uint64_t length);
  // The header's total length, instead of the end of the last piece.
  DescriptionBuilder& HeaderLength(std::uint64_t length);
  DescriptionBuilder& Xml(const std::string& text);  // replaces the generated text

  std::uint64_t TotalLength() const;
  std::string XmlText() const;
  std::string Header() const;               // header and records
  std::vector<std::uint8_t> Image() const;  // header, records, text, NUL
  std::string FileBytes() const;            // header, records, text (textLength set)
  const DescriptionLayout& Layout() const { return layout_; }

 private:
  DescriptionLayout layout_;
  std::string xml_;
};

std::string Utf8(const std::u16string& text);

}  // namespace orvane::test
