// The description parser's events: folder and piece elements into the entry's map,
// names checked, overlaps noted, and the first reason for refusal kept.
#include "description/description_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "base/strings.h"
#include "base/xml_properties.h"
#include "base/xml_scan.h"
#include "base/xml_unescape.h"
#include "description/base64.h"
#include "description/description_attributes.h"
#include "description/piece_name_rules.h"

namespace orvane {

namespace {

constexpr std::int32_t SCAN_GO_ON = 0;
constexpr std::int32_t SCAN_STOP = -1;
constexpr std::uint64_t RANGE_LIMIT = std::uint64_t(1) << 63;

bool IsElement(const char* data, std::size_t length, char letter) {
  return length >= 2 && data[0] == letter && data[1] == ' ';
}

std::int32_t StopBecause(ParseState& state, const char* why) {
  if (state.report) state.report->stop = why;
  return SCAN_STOP;
}

void NotePiece(ParseState& state, std::uint64_t start, std::uint64_t size, std::u16string_view name,
               ParseReport::Verdict verdict) {
  if (!state.report) return;
  ParseReport::Piece piece;
  piece.start = start;
  piece.size = size;
  piece.path = state.folderPath;
  if (!piece.path.empty()) piece.path.push_back(u'\\');
  piece.path += name;
  piece.verdict = verdict;
  state.report->pieces.push_back(std::move(piece));
}

bool IsSingleDot(const std::u16string& text, std::size_t from) { return text.size() == from + 1 && text[from] == u'.'; }

std::int32_t StartFolder(ContentEntry& entry, ParseState& state, const char* data, std::size_t length) {
  state.sharedFolder = nullptr;
  bool first = false;
  if (entry.h.empty()) {
    CXml xml;
    xml.SetMarker(data, length);
    xml.GetPropertyValue("h", &state.property);
    AppendUtf8(entry.h, state.property.data(), state.property.size());
    xml.GetPropertyValue("p", &state.property);
    AppendUtf8(entry.p, state.property.data(), state.property.size());
    if (entry.h.empty()) return StopBecause(state, "the first folder level (d) names no h folder");
    first = true;  // h is only ever set here, so this is the first "d"
  }
  const ScannedAttributes found = ScanAttributes(data + 1, length - 1, false);
  if (found.nameLength == 0 && !first) return StopBecause(state, "a folder level (d) has no name (n)");
  state.folderStack.push_back(state.folderPath.size());
  if (found.nameLength == 0) return SCAN_GO_ON;

  std::u16string& path = state.folderPath;
  const std::size_t before = path.size();
  if (!path.empty()) path.push_back(u'\\');
  const std::size_t component = path.size();
  AppendUtf8(path, found.name, found.nameLength);
  XmlUnescape(path, component);
  if (first && IsSingleDot(path, component)) {
    path.resize(before);  // the top level may be "." and then adds nothing
    return SCAN_GO_ON;
  }
  if (!IsUsablePathComponent(path.data() + component, path.size() - component) || path.size() > MAX_FOLDER_PATH) {
    const bool tooLong = path.size() > MAX_FOLDER_PATH;
    path.resize(before);
    state.folderStack.pop_back();
    return StopBecause(
        state, tooLong ? "a folder path is longer than 32767 characters" : "a folder level (d) has an unsafe name");
  }
  return SCAN_GO_ON;
}

void EndFolder(ParseState& state) {
  if (state.folderStack.empty()) return;
  state.sharedFolder = nullptr;
  state.folderPath.resize(state.folderStack.back());
  state.folderStack.pop_back();
}

// A block of fewer than 4 base64 characters cannot pass its check; the caller leaves it.
void DecodeBlock(const ScannedAttributes& found, PieceBlob& kept) {
  std::string blob(Base64DecodedBound(found.mLength), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(&blob[0]);
  blob.resize(DecodeBase64(found.m, found.mLength, bytes, blob.size()));
  if (PassesBlockCheck(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()))
    kept = PieceBlob(std::move(blob));
}

void NoteUnreadNumbers(ParseState& state, const ScannedAttributes& found) {
  static constexpr struct {
    std::uint8_t bit;
    char letter;
  } LETTERS[] = {{UNREAD_O, 'o'}, {UNREAD_S, 's'}, {UNREAD_T, 't'}, {UNREAD_A, 'a'}, {UNREAD_X, 'x'}};
  for (const auto& l : LETTERS) {
    if (!(found.unread & l.bit)) continue;
    ParseReport::UnreadNumber unread;
    unread.letter = l.letter;
    unread.path = state.folderPath;
    if (!unread.path.empty()) unread.path.push_back(u'\\');
    AppendUtf8(unread.path, found.name, found.nameLength);
    state.report->unreadNumbers.push_back(std::move(unread));
  }
}

std::int32_t StartPiece(ContentEntry& entry, ParseState& state, const ScannedAttributes& found) {
  if (state.report && found.unread) NoteUnreadNumbers(state, found);
  if (found.s == 0) return SCAN_GO_ON;
  // Ranges past 2^63 would wrap the map's order and the length sums.
  if (found.s > RANGE_LIMIT || found.o > RANGE_LIMIT - found.s || state.length > RANGE_LIMIT - found.s) {
    state.rangeTooLarge = true;
    NotePiece(state, found.o, found.s, std::u16string(), ParseReport::TOO_LARGE);
    return SCAN_GO_ON;
  }
  // UTF-8 never gives more UTF-16 units than it has bytes, and unescaping only shortens.
  char16_t* room = state.names.Room(found.nameLength);
  std::size_t nameLength = found.nameLength;
  const PlainName plain = CheckPlainName(found.name, found.nameLength, room);
  if (plain != PlainName::USABLE) {
    std::u16string& decoded = state.decodedName;
    decoded.clear();
    AppendUtf8(decoded, found.name, found.nameLength);
    if (plain == PlainName::NOT_PLAIN) XmlUnescape(decoded, 0);
    if (plain == PlainName::UNUSABLE || !IsUsablePathComponent(decoded)) {
      state.pieceDropped = true;
      NotePiece(state, found.o, found.s, decoded, ParseReport::UNSAFE_NAME);
      return SCAN_GO_ON;
    }
    nameLength = std::min(decoded.size(), found.nameLength);
    std::copy(decoded.data(), decoded.data() + nameLength, room);
  }
  const std::u16string* folder = nullptr;
  if (!state.folderPath.empty()) {
    if (!state.sharedFolder) {
      auto made = std::make_unique<const std::u16string>(state.folderPath);
      state.sharedFolder = made.get();
      state.folders.push_back(std::move(made));
    }
    folder = state.sharedFolder;
  }
  // Made in place as they come, in report mode too, so a report explains the very map
  // the module builds; order and overlaps are settled once the scan is over. Should
  // filling it fail, the scan ends as a fault and the map is emptied.
  PieceRecord& record = entry.pieces.AppendNew(found.o, found.s);
  record.name = state.names.Keep(nameLength);
  if (folder) record.folder = PieceFolder::Borrowed(folder);
  record.time = found.t;
  record.attributes = found.a;
  record.x = found.x;
  if (found.mLength >= 4) DecodeBlock(found, record.blob);
  if (state.report) {
    NotePiece(state, found.o, found.s, record.name, ParseReport::KEPT);
    state.reportedPieces.push_back(state.report->pieces.size() - 1);
  }
  state.length += found.s;
  if (found.o >= state.lastStart) {
    state.lastStart = found.o;
    state.lastSize = found.s;
  }
  return SCAN_GO_ON;
}

std::int32_t OnEvent(ContentEntry& entry, ParseState& state, std::uint32_t event, const char* data,
                     std::size_t length) {
  switch (event) {
    case XML_EVENT_ERROR: state.fault = true; return StopBecause(state, "the XML text is malformed");
    case XML_EVENT_START:
      if (IsElement(data, length, 'd')) return StartFolder(entry, state, data, length);
      if (IsElement(data, length, 'f')) return StartPiece(entry, state, ScanAttributes(data + 1, length - 1, true));
      return SCAN_GO_ON;
    case XML_EVENT_END:
      if (length == 1 && data[0] == 'd') EndFolder(state);
      return SCAN_GO_ON;
    default: return SCAN_GO_ON;
  }
}

// The folders a piece path starts from; unescaped here, after the scan.
bool SettleFolders(ContentEntry& entry) {
  XmlUnescape(entry.h);
  if (entry.p.empty()) {
    entry.p = entry.h;
  } else {
    XmlUnescape(entry.p);
  }
  return IsUsableContentFolder(entry.h) && IsUsableContentFolder(entry.p);
}

// The text's length, or `pieces` * 10 when it is at least that long. memchr stops at
// the first NUL, so it never reads past the text's end.
std::size_t BoundedLength(const char* text, std::size_t pieces) {
  const std::size_t cap = pieces > SIZE_MAX / 10 ? SIZE_MAX : pieces * 10;
  const void* nul = std::memchr(text, '\0', cap);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : cap;
}

// With a report, before the map is sorted (its records still in text order): the pieces
// that overlap one kept before them in the text, each with the first such piece, as an
// ordered map would have refused them. The map's own sort refuses the content alike.
void NoteOverlaps(const PieceMap& pieces, ParseState& state) {
  std::map<std::uint64_t, const PieceRecord*> kept;  // by end; never two overlapping
  // A fault while a piece was noted can leave the last mapped one unnoted.
  const std::size_t noted = std::min(pieces.size(), state.reportedPieces.size());
  for (std::size_t i = 0; i < noted; ++i) {
    const PieceRecord& record = *(pieces.begin() + static_cast<std::ptrdiff_t>(i));
    ParseReport::Piece& piece = state.report->pieces[state.reportedPieces[i]];
    const auto after = kept.upper_bound(record.start);
    if (after != kept.end() && after->second->start < record.start + record.size) {
      piece.verdict = ParseReport::OVERLAP;
      AppendPiecePath(piece.overlaps, *after->second);
    } else {
      kept.emplace(record.start + record.size, &record);
    }
  }
}

// The map keeps the text its records' names and folders point into.
void KeepText(ContentEntry& entry, ParseState& state) {
  PieceTextStorage& storage = entry.pieces.Storage();
  state.names.MoveBlocksTo(storage);
  storage.reserve(storage.size() + state.folders.size());
  for (auto& folder : state.folders) storage.push_back(std::move(folder));
  state.folders.clear();
}

}  // namespace

bool PassesBlockCheck(const std::uint8_t* bytes, std::size_t count) {
  if (count < 4 || bytes[0] != 0 || bytes[1] != 0) return false;
  const std::size_t announced = std::size_t(bytes[2]) | std::size_t(bytes[3]) << 8;
  return count >= 4 + 4 * announced;
}

const char* DescriptionTagReader(const char* name, std::size_t nameLength, const char* cursor, const char* end,
                                 void* user) {
  auto& state = *static_cast<ParseState*>(user);
  // The tags IsElement takes for pieces; a folder level is read after its start event.
  // After a fault the tag goes to the scanner, whose next event ends the scan.
  if (nameLength != 1 || name[0] != 'f' || *cursor != ' ' || state.fault) return nullptr;
  state.piece = ScannedAttributes();
  const char* tagEnd = ReadPieceTag(cursor, end, &state.piece);
  if (tagEnd == nullptr) return nullptr;
  try {
    StartPiece(*state.entry, state, state.piece);
  } catch (...) {
    state.fault = true;  // out of memory: the content is unusable
  }
  return tagEnd;
}

std::int32_t DescriptionScanCallback(std::uint32_t event, const char* data, std::size_t length, void** contextSlot,
                                     void* user) {
  auto& state = *static_cast<ParseState*>(user);
  if (state.fault) return SCAN_STOP;
  try {
    return OnEvent(*static_cast<ContentEntry*>(*contextSlot), state, event, data, length);
  } catch (...) {
    state.fault = true;  // out of memory: end the scan, the content is unusable
    return SCAN_STOP;
  }
}

void ParseDescription(ContentEntry& entry, const char* text, ParseReport* report, std::size_t expectedPieces) {
  entry.describedLength = 0;
  entry.pieces.clear();
  entry.h.clear();
  entry.p.clear();
  ParseState state;
  state.report = report;
  state.entry = &entry;
  bool usable;
  try {
    // A piece element takes at least 10 characters ("<f s=\"1\"/>"): a header that
    // announces more cannot make the map reserve more than the text could fill.
    // Only as much of the text as that bound needs is looked at (the scan measures it all).
    if (text && expectedPieces)
      entry.pieces.Reserve(std::min(expectedPieces, BoundedLength(text, expectedPieces) / 10));
    XmlScan(text, &entry, &DescriptionScanCallback, &state, &DescriptionTagReader);
    if (report) NoteOverlaps(entry.pieces, state);
    KeepText(entry, state);
    if (!entry.pieces.Sort()) state.pieceDropped = true;  // two pieces overlap
    usable = SettleFolders(entry);
  } catch (...) {
    state.fault = true;
    usable = false;
  }
  if (report) report->foldersUsable = usable;
  const bool consistent =
      !state.fault && !state.pieceDropped && !state.rangeTooLarge && state.lastStart + state.lastSize == state.length;
  if (usable && consistent) {
    entry.describedLength = state.length;
    entry.pieces.Compact();  // a kept entry lives long
  } else {
    entry.pieces.clear();
  }
}

}  // namespace orvane
