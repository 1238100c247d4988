/*
 * Collects a content layout call by call and hands it to the description writer when a result is
 * asked for. The adding and setting calls change the stored layout or text and return the builder
 * for chaining. The output calls are const and work from the state of that moment, so a builder
 * can be read, extended and read again. A layout the writer refuses surfaces as
 * std::invalid_argument carrying its problem text.
 */
#include "support/description_builder.h"

#include <stdexcept>

#include "base/strings.h"

namespace orvane::test {

namespace {

std::string Checked(bool ok, std::string bytes, const std::string& problem) {
  if (!ok) throw std::invalid_argument(problem);
  return bytes;
}

}  // namespace

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

DescriptionBuilder::DescriptionBuilder(const std::u16string& h, const std::u16string& p) {
  layout_.h = Utf8(h);
  layout_.p = Utf8(p);
}

DescriptionBuilder& DescriptionBuilder::AddPiece(const PieceSpec& piece) {
  layout_.pieces.push_back({piece.name, piece.start, piece.size, piece.folder, piece.time, piece.attributes});
  return *this;
}

// The start is taken once, before the loop, then advanced by hand. From a start of 30, two pieces
// of 10 bytes land at 30 and 40.
DescriptionBuilder& DescriptionBuilder::AddPieces(unsigned count, std::uint64_t size, const std::string& folder) {
  std::uint64_t start = TotalLength();
  for (unsigned i = 0; i < count; ++i) {
    // The number is the piece's index in the whole layout, not in this call: after three pieces
    // the next is "p3.bin".
    AddPiece({"p" + std::to_string(layout_.pieces.size()) + ".bin", start, size, folder});
    start += size;
  }
  return *this;
}

DescriptionBuilder& DescriptionBuilder::AddRecord(const RecordSpec& record) {
  IndexRecord added;
  added.start = record.start;
  added.size = record.size;
  added.presentLength = record.presentLength;
  layout_.records.push_back(added);
  return *this;
}

DescriptionBuilder& DescriptionBuilder::AllPending(bool on) {
  layout_.allPending = on;
  return *this;
}

DescriptionBuilder& DescriptionBuilder::AvailableLength(std::uint64_t length) {
  layout_.availableLength = length;
  return *this;
}

DescriptionBuilder& DescriptionBuilder::HeaderLength(std::uint64_t length) {
  layout_.headerLength = length;
  return *this;
}

DescriptionBuilder& DescriptionBuilder::Xml(const std::string& text) {
  xml_ = text;
  return *this;
}

std::uint64_t DescriptionBuilder::TotalLength() const { return LayoutLength(layout_); }

// An empty replacement means none, so Xml("") brings the generated text back.
std::string DescriptionBuilder::XmlText() const { return xml_.empty() ? DescriptionXml(layout_) : xml_; }

std::string DescriptionBuilder::Header() const {
  std::string header, problem;
  // A statement of its own: inside the call to Checked, the header could be moved out before the
  // writer had filled it.
  bool ok = WriteHeaderImage(layout_, LayoutRecords(layout_), 0, &header, &problem);
  return Checked(ok, std::move(header), problem);
}

std::vector<std::uint8_t> DescriptionBuilder::Image() const {
  std::vector<std::uint8_t> image;
  std::string problem;
  if (!WriteDescriptionImage(layout_, XmlText(), &image, &problem)) throw std::invalid_argument(problem);
  return image;
}

std::string DescriptionBuilder::FileBytes() const {
  std::string bytes, problem;
  bool ok = WriteDescriptionFile(layout_, XmlText(), nullptr, &bytes, &problem);
  return Checked(ok, std::move(bytes), problem);
}

}  // namespace orvane::test
