// Finding one attribute's value in the tag text kept by SetMarker, through the same
// attribute splitter the scanner uses.
#include "base/xml_properties.h"

#include <cstring>

#include "base/xml_tag.h"

namespace orvane {

void CXml::SetMarker(const char* tagText, std::size_t length) {
  if (tagText == nullptr) {
    tag_.clear();
    return;
  }
  tag_.assign(tagText, length);
}

bool CXml::GetPropertyValue(const char* name, std::string* value) const {
  if (value != nullptr) value->clear();
  if (name == nullptr) return false;
  const std::size_t nameLength = std::strlen(name);

  const char* p = tag_.data();
  const char* const end = p + tag_.size();
  while (p != end && !xml_tag::IsSpace(*p) && *p != '/' && *p != '>') ++p;  // the element name

  xml_tag::TagAttribute attribute;
  // The stored text may stop before its '>', so running out of range ends the search like a tag
  // end does.
  while (xml_tag::NextAttribute(p, end, attribute) == xml_tag::Step::ATTRIBUTE) {
    // With duplicate names the first one wins.
    if (attribute.nameLength == nameLength && std::memcmp(attribute.name, name, nameLength) == 0) {
      // An attribute without '=' counts as found, with an empty value.
      if (value != nullptr && attribute.value != nullptr) {
        value->assign(attribute.value, attribute.valueLength);
      }
      return true;
    }
  }
  return false;
}

}  // namespace orvane
