// A small XML event scanner: reports element starts and ends to a callback.
// It never reads past the terminating NUL of the text, also inside an unterminated
// comment, CDATA section, quoted value or tag.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

enum XmlEvent : std::uint32_t {
  XML_EVENT_ERROR = 0,  // malformed markup; the scan stops after reporting it
  XML_EVENT_START = 1,  // data: the tag text from the element name up to '>' or "/>"
  XML_EVENT_END = 10,   // data: the element name; also sent right after a self-closing start
};

// Returns 0 to go on, -1 to end the scan. `contextSlot` points to a slot holding the
// scan's context pointer.
using XmlCallback = std::int32_t (*)(std::uint32_t event, const char* data, std::size_t length, void** contextSlot,
                                     void* user);

// Takes a start tag in the scanner's own walk over its attributes, so that a reader of
// attributes need not walk the tag a second time. Called with the element name and
// the cursor on the character after it (a space, '/' or '>'), `end` at the text's
// terminating NUL, before the scanner looks at the attributes. Returns where the tag
// ends (its '>' or the '/' of "/>"), the place the scanner would find, when it took the
// tag: the scanner then reports no event for the tag (neither its start nor, after
// "/>", its end) and goes on after it. Null leaves the tag to the scanner, which reports
// it as usual. xml_tag::WalkPlainAttributes walks a tag as the scanner does.
using XmlTagReader = const char* (*)(const char* name, std::size_t nameLength, const char* cursor, const char* end,
                                     void* user);

// Scans a NUL-terminated text. Comments, processing instructions, declarations
// (<!DOCTYPE ...>) and CDATA sections are skipped; a '>' inside a quoted attribute value
// does not end a tag. Returns 0 when the text was scanned to its end, -1 when the
// callback ended it or after an error event. `reader`, when given, is offered every
// start tag first; it cannot end the scan, but the next event can.
std::int32_t XmlScan(const char* text, void* context, XmlCallback callback, void* user, XmlTagReader reader = nullptr);

}  // namespace orvane
