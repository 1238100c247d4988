// Laying out a description: header and record count forms, index records, the XML
// text with its folder levels and escaped names.
#include "description/description_writer.h"

#include <algorithm>
#include <cstdio>

#include "description/rc4.h"

namespace orvane {

namespace {

constexpr std::uint64_t FOUR_GIB = std::uint64_t(1) << 32;
// From 4 GiB of content on, only counts above this take the short form; below 4 GiB, counts from 1
// to 65535 do.
constexpr std::uint32_t SHORT_FORM_ALWAYS_ABOVE = 128;

// Stores the low `bytes` bytes of the value, lowest first: 0x1234 in 2 bytes becomes 34 12. It
// overwrites in place, so `out` must already reach at + bytes.
void Put(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

// Lower-case hex without a prefix, so 255 gives ff. The longest value has 16 digits and fits with
// its NUL.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

std::vector<std::string> Levels(const std::string& folder) {
  std::vector<std::string> levels;
  std::size_t from = 0;
  while (from < folder.size()) {
    std::size_t cut = folder.find('\\', from);
    if (cut == std::string::npos) cut = folder.size();
    levels.push_back(folder.substr(from, cut - from));
    from = cut + 1;
  }
  return levels;
}

// Writes the count so that RecordCount() reads it back; false when no form can.
bool PutRecordCount(std::string& header, std::size_t count, std::uint64_t total) {
  if (count > 0xFFFFFFFFu) return false;
  const auto n = static_cast<std::uint32_t>(count);
  if (n != 0 && n <= 0xFFFF && (n > SHORT_FORM_ALWAYS_ABOVE || total < FOUR_GIB)) {
    Put(header, HEADER_RECORD_COUNT, 0, 2);
    Put(header, HEADER_RECORD_COUNT16, n, 2);
  } else {
    Put(header, HEADER_RECORD_COUNT, n, 4);  // the wide form; its high half is the short count
  }
  // Reading back catches counts that look like another form. 65536 in the wide form has a low half
  // of 0 and a high half of 1, the same bytes as a short count of 1.
  return RecordCount(reinterpret_cast<const std::uint8_t*>(header.data())) == n;
}

}  // namespace

// Each input character is looked at once, so the ampersand of an added entity is not escaped
// again. Bytes of multi-byte UTF-8 characters pass through unchanged.
std::string EscapeXmlAttribute(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::uint64_t LayoutLength(const DescriptionLayout& layout) {
  // A maximum, so pieces may come in any order and gaps count: pieces at 0 of size 100 and at 300
  // of size 50 give 350. No pieces give 0.
  std::uint64_t end = 0;
  for (const auto& piece : layout.pieces) end = std::max(end, piece.start + piece.size);
  return end;
}

std::vector<IndexRecord> LayoutRecords(const DescriptionLayout& layout) {
  if (!layout.records.empty()) return layout.records;
  std::vector<IndexRecord> records;
  records.reserve(layout.pieces.size());
  for (const auto& piece : layout.pieces) {
    IndexRecord record;
    record.start = piece.start;
    record.size = static_cast<std::uint32_t>(piece.size);
    records.push_back(record);
  }
  return records;
}

std::string DescriptionXml(const DescriptionLayout& layout) {
  std::string xml = "<c><d h=\"" + EscapeXmlAttribute(layout.h) + "\"";
  if (!layout.p.empty()) xml += " p=\"" + EscapeXmlAttribute(layout.p) + "\"";
  // The parser accepts "." as the name of the top level and adds nothing to the folder path for
  // it.
  xml += " n=\".\">";
  std::vector<std::string> open;  // the folder levels open now
  for (const auto& piece : layout.pieces) {
    const std::vector<std::string> levels = Levels(piece.folder);
    std::size_t shared = 0;
    while (shared < open.size() && shared < levels.size() && open[shared] == levels[shared]) ++shared;
    // Only levels that differ are closed and opened. Going from a\b to a\c shares one level, so b
    // is closed and c opened inside a.
    for (std::size_t i = open.size(); i > shared; --i) xml += "</d>";
    for (std::size_t i = shared; i < levels.size(); ++i) xml += "<d n=\"" + EscapeXmlAttribute(levels[i]) + "\">";
    open = levels;
    xml += "<f n=\"" + EscapeXmlAttribute(piece.name) + "\" o=\"" + Hex(piece.start) + "\" s=\"" + Hex(piece.size) +
           "\" t=\"" + Hex(piece.time) + "\" a=\"" + Hex(piece.attributes) + "\"/>";
  }
  // Closes what the last piece left open; the top level is closed by the return.
  for (std::size_t i = 0; i < open.size(); ++i) xml += "</d>";
  return xml + "</d></c>";
}

bool WriteHeaderImage(const DescriptionLayout& layout, const std::vector<IndexRecord>& records,
                      std::uint32_t textLength, std::string* out, std::string* problem) {
  const std::uint64_t total = layout.headerLength ? *layout.headerLength : LayoutLength(layout);
  // Zero-filled, so bytes that no Put below reaches stay 0.
  std::string header(DESCRIPTION_HEADER_SIZE + INDEX_RECORD_SIZE * records.size(), '\0');
  Put(header, HEADER_TOTAL_LENGTH, total, 8);
  Put(header, HEADER_AVAILABLE_LENGTH, layout.availableLength, 8);
  header[HEADER_ALL_PENDING] = layout.allPending ? 1 : 0;
  Put(header, HEADER_TEXT_LENGTH, textLength, 4);
  // Comes after the total length is stored, because the count is read back from the header as
  // filled so far.
  if (!PutRecordCount(header, records.size(), total)) {
    *problem = std::to_string(records.size()) + " index records cannot be counted in a header for a content of " +
               std::to_string(total) +
               " bytes (more than 65535 records need a content of 4 GiB or more and at "
               "most 8454143 records)";
    return false;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t at = DESCRIPTION_HEADER_SIZE + INDEX_RECORD_SIZE * i;
    Put(header, at, records[i].start, 8);
    Put(header, at + 8, records[i].size, 4);
    Put(header, at + 12, records[i].presentLength, 4);
  }
  *out = std::move(header);
  return true;
}

bool WriteDescriptionFile(const DescriptionLayout& layout, const std::string& text, const std::uint8_t* key,
                          std::string* out, std::string* problem) {
  // The header holds the text length in 4 bytes, which sets this bound. LoadDescription takes
  // less: it refuses a text over 1 GiB.
  if (text.size() > 0xFFFFFFFFu) {
    *problem = "the description text is longer than 4 GiB";
    return false;
  }
  std::string bytes;
  if (!WriteHeaderImage(layout, LayoutRecords(layout), static_cast<std::uint32_t>(text.size()), &bytes, problem))
    return false;
  const std::size_t textAt = bytes.size();
  bytes += text;
  // Enciphering starts at the text. The header and records stay as they are, because the loader
  // needs their sizes to find the text.
  if (key) Rc4(key, 8).Apply(reinterpret_cast<std::uint8_t*>(&bytes[textAt]), text.size());
  *out = std::move(bytes);
  return true;
}

bool WriteDescriptionImage(const DescriptionLayout& layout, const std::string& text, std::vector<std::uint8_t>* out,
                           std::string* problem) {
  std::string bytes;
  if (!WriteDescriptionFile(layout, text, nullptr, &bytes, problem)) return false;
  out->assign(bytes.begin(), bytes.end());
  // The parser reads up to a NUL, so the image ends with one. The header's text length does not
  // count it.
  out->push_back(0);
  return true;
}

}  // namespace orvane
