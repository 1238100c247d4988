#include "support/description_builder.h"

#include <algorithm>
#include <cstdio>

#include "base/strings.h"

namespace orvane::test {

namespace {

void Put(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

std::string Hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

DescriptionBuilder::DescriptionBuilder(const std::u16string& h, const std::u16string& p) : h_(Utf8(h)), p_(Utf8(p)) {}

DescriptionBuilder& DescriptionBuilder::AddPiece(const PieceSpec& piece) {
  pieces_.push_back(piece);
  return *this;
}

DescriptionBuilder& DescriptionBuilder::AddPieces(unsigned count, std::uint64_t size, const std::string& folder) {
  std::uint64_t start = TotalLength();
  for (unsigned i = 0; i < count; ++i) {
    AddPiece({"p" + std::to_string(pieces_.size()) + ".bin", start, size, folder});
    start += size;
  }
  return *this;
}

DescriptionBuilder& DescriptionBuilder::AddRecord(const RecordSpec& record) {
  records_.push_back(record);
  return *this;
}

DescriptionBuilder& DescriptionBuilder::AllPending(bool on) {
  allPending_ = on;
  return *this;
}

DescriptionBuilder& DescriptionBuilder::AvailableLength(std::uint64_t length) {
  availableSet_ = true;
  available_ = length;
  return *this;
}

DescriptionBuilder& DescriptionBuilder::HeaderLength(std::uint64_t length) {
  headerLengthSet_ = true;
  headerLength_ = length;
  return *this;
}

DescriptionBuilder& DescriptionBuilder::Xml(const std::string& text) {
  xml_ = text;
  return *this;
}

std::uint64_t DescriptionBuilder::TotalLength() const {
  std::uint64_t end = 0;
  for (const auto& piece : pieces_) end = std::max(end, piece.start + piece.size);
  return end;
}

std::vector<RecordSpec> DescriptionBuilder::Records() const {
  if (!records_.empty()) return records_;
  std::vector<RecordSpec> records;
  for (const auto& piece : pieces_) records.push_back({piece.start, static_cast<std::uint32_t>(piece.size), 0});
  return records;
}

std::string DescriptionBuilder::XmlText() const {
  if (!xml_.empty()) return xml_;
  // Pieces grouped by folder; each folder is a chain of nested d levels.
  std::string xml = "<c><d h=\"" + Escape(h_) + "\"" + (p_.empty() ? "" : " p=\"" + Escape(p_) + "\"") + " n=\".\">";
  for (const auto& piece : pieces_) {
    std::vector<std::string> levels;
    std::string rest = piece.folder;
    while (!rest.empty()) {
      std::size_t cut = rest.find('\\');
      levels.push_back(rest.substr(0, cut));
      rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
    }
    for (const auto& level : levels) xml += "<d n=\"" + Escape(level) + "\">";
    xml += "<f n=\"" + Escape(piece.name) + "\" o=\"" + Hex(piece.start) + "\" s=\"" + Hex(piece.size) + "\" t=\"" +
           Hex(piece.time) + "\" a=\"" + Hex(piece.attributes) + "\"/>";
    for (std::size_t i = 0; i < levels.size(); ++i) xml += "</d>";
  }
  return xml + "</d></c>";
}

std::string DescriptionBuilder::Header() const {
  std::vector<RecordSpec> records = Records();
  std::string header(32 * (records.size() + 1), '\0');
  const std::uint64_t total = headerLengthSet_ ? headerLength_ : TotalLength();
  Put(header, 0, total, 8);
  Put(header, 8, availableSet_ ? available_ : 0, 8);
  header[19] = allPending_ ? 1 : 0;
  // The wide count form: recordCount16 (offset 30) 0 and the count at offset 28.
  Put(header, 28, records.size(), 4);
  if (records.size() <= 0xFFFF && records.size() > 0) {
    Put(header, 28, 0, 4);
    Put(header, 30, records.size(), 2);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    Put(header, 32 * (i + 1), records[i].start, 8);
    Put(header, 32 * (i + 1) + 8, records[i].size, 4);
    Put(header, 32 * (i + 1) + 12, records[i].presentLength, 4);
  }
  return header;
}

std::vector<std::uint8_t> DescriptionBuilder::Image() const {
  std::string bytes = Header() + XmlText();
  std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  image.push_back(0);
  return image;
}

std::string DescriptionBuilder::FileBytes() const {
  std::string header = Header();
  std::string text = XmlText();
  Put(header, 24, text.size(), 4);
  return header + text;
}

}  // namespace orvane::test
