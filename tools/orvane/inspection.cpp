#include "inspection.h"

#include <algorithm>
#include <cstdio>

#include "base/strings.h"
#include "description/description_loader.h"
#include "description/header_agreement.h"
#include "description/parse_fault.h"
#include "sizes.h"
#include "tool_settings.h"

namespace orvane_tool {

namespace {

using orvane::ParseReport;

// Does no length check of its own: the caller must have at least DESCRIPTION_HEADER_SIZE bytes
// behind `header`. Both stored counts are kept beside the one that applies, so the choice can be
// shown.
void ReadHeader(Inspection& in, const std::uint8_t* header) {
  in.headerRead = true;
  in.totalLength = orvane::TotalLength(header);
  in.availableLength = orvane::AvailableLength(header);
  in.allPending = orvane::AllPending(header);
  in.textLength = orvane::TextLength(header);
  in.recordCount16 = orvane::StoredRecordCount16(header);
  in.recordCount32 = orvane::StoredRecordCount32(header);
  in.records = orvane::RecordCount(header);
  in.countForm = orvane::ShortRecordCountApplies(header) ? "short form: the 16-bit count at offset 30"
                                                         : "wide form: the 32-bit count at offset 28";
}

// The first way the header and its records disagree with the pieces, in words; empty
// when they agree. The module refuses such a content at open with the same words.
std::string Disagreement(const Inspection& in) {
  return orvane::HeaderDisagreement(orvane::HeaderBytes(in.entry->header), in.records, in.entry->describedLength);
}

void CheckRecords(Inspection& in) {
  for (std::size_t i = 0; i < in.indexRecords.size(); ++i) {
    const auto& r = in.indexRecords[i];
    if (r.presentLength > r.size) {
      in.warnings.push_back("index record " + std::to_string(i) + " claims " + std::to_string(r.presentLength) +
                            " present bytes of " + std::to_string(r.size));
      break;
    }
  }
  if (!in.usable) return;
  in.fault = Disagreement(in);
  in.usable = in.fault.empty();
}

}  // namespace

std::string Inspection::Problem() const {
  if (!fileFound) return fault;  // it says where it looked
  return source + ": " + fault;
}

std::vector<std::uint8_t> Inspection::Image() const {
  std::vector<std::uint8_t> image;
  // The entry is only created once the text has been made plain, so an inspection that failed
  // before that yields an empty image.
  if (!entry) return image;
  // The entry's header holds the index records as well as the fixed fields, and `text` is the
  // deciphered form, so the image carries plain text even when the file was enciphered.
  image.assign(entry->header.begin(), entry->header.end());
  image.insert(image.end(), text.begin(), text.end());
  image.push_back(0);
  return image;
}

std::uint64_t Inspection::ClaimedPresent() const {
  if (allPending) return 0;
  std::uint64_t claimed = 0;
  // A record that claims 150 bytes of 100 adds 100. Overlapping records are added up separately
  // here, whereas ScanPieces merges them first, so the two totals can differ.
  for (const auto& r : indexRecords) claimed += std::min(r.presentLength, r.size);
  return claimed;
}

Inspection InspectDescriptionFile(const std::string& bytes, const std::string& source,
                                  const orvane::DescriptionKey& key) {
  Inspection in;
  in.source = source;
  in.fileFound = true;
  in.fileSize = bytes.size();
  if (bytes.size() < orvane::DESCRIPTION_HEADER_SIZE) {
    in.fault = "short header: the file has " + std::to_string(bytes.size()) + " bytes, a header needs 32";
    return in;
  }
  const auto* header = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ReadHeader(in, header);
  // The module's loader checks the text length before the file's size: name the same fault.
  if (in.textLength > orvane::MAX_DESCRIPTION_TEXT) {
    in.fault =
        "the description's text length is over 1 GiB (the header says " + std::to_string(in.textLength) + " bytes)";
    return in;
  }
  const std::uint64_t imageSize = orvane::HeaderImageSize(header);
  const std::uint64_t needed = imageSize + in.textLength;
  if (bytes.size() < needed) {
    in.fault = "short file: the header announces " + std::to_string(in.records) + " index records (" + in.countForm +
               ") and a text of " + std::to_string(in.textLength) + " bytes, " + std::to_string(needed) +
               " bytes in all; the file has " + std::to_string(bytes.size());
    return in;
  }
  for (std::uint32_t i = 0; i < in.records; ++i) in.indexRecords.push_back(orvane::IndexRecordAt(header, i));

  in.text = bytes.substr(static_cast<std::size_t>(imageSize), in.textLength);
  std::string plain = in.text;
  if (!orvane::MakeTextPlain(&plain, key, &in.enciphered)) {
    in.enciphered = false;
    in.fault = in.text.empty() ? "bad text: the text length is 0"
                               : "bad text: the text starts with '<' neither as stored nor deciphered under the "
                                 "key " +
                                     KeyFingerprint(key) + " (is desckey set as the writer's?)";
    return in;
  }
  in.text.swap(plain);
  in.textRead = true;

  in.entry = orvane::MakeEmptyEntry();
  orvane::ParseDescription(*in.entry, in.text.c_str(), &in.report);
  in.entry->header.assign(bytes.data(), static_cast<std::size_t>(imageSize));
  in.usable = in.moduleOpens = in.entry->describedLength != 0;
  if (!in.usable) in.fault = orvane::ParseFaultText(in.report);
  for (const auto& unread : in.report.unreadNumbers) {
    if (unread.letter == 'o' || unread.letter == 's') continue;  // the fault names those
    const char* taken = unread.letter == 't' ? "0 (1970-01-01 00:00:00 UTC)" : unread.letter == 'a' ? "0x20" : "0";
    in.warnings.push_back("the piece \"" + orvane::Utf16ToUtf8(unread.path) + "\" has a" +
                          (unread.letter == 'a' || unread.letter == 'x' ? "n " : " ") + unread.letter +
                          " that is not a hexadecimal number; it counts as " + taken);
  }
  if (in.usable && !in.report.stop.empty())
    in.warnings.push_back("the text ends early (" + in.report.stop + "); only the pieces before that count");
  CheckRecords(in);
  return in;
}

}  // namespace orvane_tool
