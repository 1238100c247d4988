// A description as a person needs to see it: its header fields, which form of the
// record count applied, its records, folders and pieces, and the first thing wrong
// with it, in words. Built only from the module's own description code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "description/content_entry.h"
#include "description/description_header.h"
#include "description/description_parser.h"

namespace orvane_tool {

struct Inspection {
  std::string source;  // the file read, local form
  std::uint64_t fileSize = 0;
  bool usable = false;       // the module would open this content, and its lengths agree
  bool moduleOpens = false;  // its text gives the module pieces (the module still refuses one that disagrees)
  std::string fault;         // first thing wrong, one line; empty when usable
  std::vector<std::string> warnings;

  bool headerRead = false;
  std::uint64_t totalLength = 0;
  std::uint64_t availableLength = 0;
  bool allPending = false;
  std::uint32_t textLength = 0;
  std::uint16_t recordCount16 = 0;
  std::uint32_t recordCount32 = 0;
  std::uint32_t records = 0;
  std::string countForm;  // which form of the count rule applied, in words
  std::vector<orvane::IndexRecord> indexRecords;

  bool textRead = false;
  bool enciphered = false;
  std::string text;  // plain XML

  std::unique_ptr<orvane::ContentEntry> entry;  // parsed; length 0 when refused
  orvane::ParseReport report;

  bool fileFound = false;

  // The fault as one line that names the file read.
  std::string Problem() const;

  // Header image, plain text and NUL: what OV_OpenFile2 takes.
  std::vector<std::uint8_t> Image() const;
  // Bytes that the index records claim present (none when allPending).
  std::uint64_t ClaimedPresent() const;
};

// Inspects the bytes of a description file read from `source`.
Inspection InspectDescriptionFile(const std::string& bytes, const std::string& source,
                                  const orvane::DescriptionKey& key);

}  // namespace orvane_tool
