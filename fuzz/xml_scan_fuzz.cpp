// Scans arbitrary bytes as XML. The text is a heap copy that ends exactly at its only
// NUL, so the address sanitizer catches any read past the terminator. Every start
// event's tag goes through the property reader, and every value found through the
// UTF-8 conversion and entity unescaping.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/strings.h"
#include "base/xml_properties.h"
#include "base/xml_scan.h"
#include "base/xml_unescape.h"
#include "fuzz_text.h"

namespace {

using namespace orvane;

struct ScanState {
  const char* begin;
  const char* end;  // the NUL
  bool errorSeen;
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckConversions(const std::string& bytes) {
  std::u16string wide = Utf8ToUtf16(bytes);
  // The conversion never makes a lone surrogate, so it survives a round trip.
  Check(Utf8ToUtf16(Utf16ToUtf8(wide)) == wide);
  const std::size_t before = wide.size();
  XmlUnescape(wide);
  Check(wide.size() <= before);
  Utf16ToUtf8(wide);
}

std::int32_t OnEvent(std::uint32_t event, const char* data, std::size_t length, void** slot, void* user) {
  auto* state = static_cast<ScanState*>(user);
  Check(*slot == state);
  Check(!state->errorSeen);
  Check(data >= state->begin && length <= static_cast<std::size_t>(state->end - data));
  if (event == XML_EVENT_ERROR) {
    state->errorSeen = true;
    return -1;
  }
  Check(event == XML_EVENT_START || event == XML_EVENT_END);
  Check(length > 0);
  if (event != XML_EVENT_START) return 0;

  CXml xml;
  xml.SetMarker(data, length);
  // The names the description reader asks for, and the tag's own first attribute name.
  static const char* const NAMES[] = {"h", "p", "n", "o", "s", "t", "a", "x", "m", ""};
  std::string value;
  for (const char* name : NAMES) {
    if (xml.GetPropertyValue(name, &value)) CheckConversions(value);
  }
  const char* space = static_cast<const char*>(std::memchr(data, ' ', length));
  if (space != nullptr) {
    const char* nameEnd = space + 1;
    while (nameEnd < data + length && *nameEnd != '=' && *nameEnd != ' ') ++nameEnd;
    const std::string first(space + 1, nameEnd);
    if (xml.GetPropertyValue(first.c_str(), &value)) CheckConversions(value);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::fuzz::FuzzText input = orvane::fuzz::NulTerminatedCopy(data, size);
  const std::size_t length = input.length;
  std::unique_ptr<char[]> text = std::move(input.text);

  ScanState state{text.get(), text.get() + length, false};
  const std::int32_t result = XmlScan(text.get(), &state, &OnEvent, &state);
  Check(result == 0 || result == -1);
  Check(!state.errorSeen || result == -1);

  CheckConversions(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
