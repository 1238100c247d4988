// Reads attributes ("properties") of one tag text.
#pragma once

#include <cstddef>
#include <string>

namespace orvane {

class CXml {
 public:
  // Selects a tag text as the scanner reports it: element name, then attributes.
  void SetMarker(const char* tagText, std::size_t length);
  void SetMarker(const std::string& tagText) { SetMarker(tagText.data(), tagText.size()); }

  // Stores the raw (still escaped) value of attribute `name` into `value`; leaves it
  // empty and returns false when the tag has no such attribute. Names match exactly:
  // the tag is split into name="value" / name='value' pairs, so text inside another
  // attribute's value is never taken for an attribute.
  bool GetPropertyValue(const char* name, std::string* value) const;

 private:
  std::string tag_;
};

}  // namespace orvane
