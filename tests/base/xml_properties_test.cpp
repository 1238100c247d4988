/*
 * Checks how CXml finds an attribute by name in the text of a single tag, given without its angle
 * brackets. SetMarker hands over the text and GetPropertyValue then looks a name up, returning
 * whether it is there and storing its raw value. Table rows cover the shapes a tag can take; two
 * more tests cover repeated names and who owns the text. A failed lookup empties the output
 * string.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/xml_properties.h"

namespace orvane {
namespace {

struct PropertyCase {
  const char* tag;
  const char* name;
  bool found;
  const char* value;
};

void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.tag << " / " << c.name; }

class PropertyReader : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyReader, ReadsTheNamedAttribute) {
  const PropertyCase& c = GetParam();
  CXml xml;
  xml.SetMarker(c.tag);
  // Filled beforehand, so the rows that find nothing also prove that the old value is cleared.
  std::string value = "stale";
  EXPECT_EQ(xml.GetPropertyValue(c.name, &value), c.found) << c.tag << " / " << c.name;
  EXPECT_EQ(value, c.value) << c.tag << " / " << c.name;
}

// Quotes pair from left to right: in `d n="open h="x` the quote after h= closes the value of n, so
// no h is left to find. A slash within an unquoted value belongs to it, as in two/three, while one
// after the element name or after a closing quote is passed over.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertyReader,
    ::testing::Values(
        PropertyCase{"d n=\".\" h=\"C:\\store\\h\" p=\"D:\\p\"", "h", true, "C:\\store\\h"},
        PropertyCase{"d n=\".\" h=\"C:\\store\\h\" p=\"D:\\p\"", "p", true, "D:\\p"},
        PropertyCase{"d n=\".\" h=\"x\"", "p", false, ""},
        // Text inside another attribute's value is never an attribute.
        PropertyCase{"d n=\"x h=y\" h=\"real\"", "h", true, "real"}, PropertyCase{"d n=\"x h=y\"", "h", false, ""},
        PropertyCase{"d n='a h=\"in\"' h='out'", "h", true, "out"},
        PropertyCase{"d n=\"h=\\\"bad\\\"\"", "h", false, ""},
        PropertyCase{"d n=\"h=\\\"bad\\\"\" h=\"good\"", "h", true, "good"},
        // Names match whole and case-sensitively.
        PropertyCase{"d hh=\"1\" xh=\"2\" H=\"3\"", "h", false, ""},
        PropertyCase{"d hh=\"1\" h=\"2\"", "hh", true, "1"}, PropertyCase{"d H=\"3\" h=\"4\"", "h", true, "4"},
        // The element name is not an attribute name.
        PropertyCase{"h x=\"1\"", "h", false, ""},
        // Values come back raw, with entities and either quote kind.
        PropertyCase{"d h=\"a&amp;b&#x41;\"", "h", true, "a&amp;b&#x41;"},
        PropertyCase{"d h='say \"hi\"'", "h", true, "say \"hi\""}, PropertyCase{"d h=\"it's\"", "h", true, "it's"},
        PropertyCase{"d h=\"\"", "h", true, ""}, PropertyCase{"d h=\"a>b/c\"", "h", true, "a>b/c"},
        // Whitespace around '=' and between attributes as written.
        PropertyCase{"d\tn=\"1\"\r\n h = \"x y\"", "h", true, "x y"}, PropertyCase{"d h =\n'z'", "h", true, "z"},
        // Unquoted values run to whitespace; attributes without a value have none.
        PropertyCase{"d a=1 h=two/three b", "h", true, "two/three"}, PropertyCase{"d flag h=\"v\"", "h", true, "v"},
        PropertyCase{"d flag h=\"v\"", "flag", true, ""}, PropertyCase{"d/ h=\"v\"", "h", true, "v"},
        PropertyCase{"d h=\"v\"/", "h", true, "v"}, PropertyCase{"d n=\"open h=\"x", "h", false, ""},
        // An unclosed quote hides everything after it.
        PropertyCase{"d n=\"x h='y'", "h", false, ""}, PropertyCase{"d", "h", false, ""},
        PropertyCase{"", "h", false, ""}));

TEST(CXml, FirstOfRepeatedAttributesWins) {
  CXml xml;
  xml.SetMarker("f n=\"a\" n=\"b\"");
  std::string value;
  EXPECT_TRUE(xml.GetPropertyValue("n", &value));
  EXPECT_EQ(value, "a");
}

TEST(CXml, MarkerIsCopiedAndCanBeReplaced) {
  CXml xml;
  {
    std::string tag = "d h=\"one\" junk";
    // Nine characters reach just past the closing quote, so the length decides where the tag ends
    // and junk stays outside.
    xml.SetMarker(tag.data(), 9);  // only "d h=\"one\""
    // Overwrites the source, which then goes out of scope: a reader that had kept the pointer
    // could not find "one" below.
    tag.assign(tag.size(), '#');
  }
  std::string value;
  EXPECT_TRUE(xml.GetPropertyValue("h", &value));
  EXPECT_EQ(value, "one");
  EXPECT_FALSE(xml.GetPropertyValue("junk", &value));
  xml.SetMarker("d h=\"two\"");
  EXPECT_TRUE(xml.GetPropertyValue("h", &value));
  EXPECT_EQ(value, "two");
  // A null pointer with length 0 sets an empty tag, and nothing of the tag before may still be
  // found.
  xml.SetMarker(nullptr, 0);
  EXPECT_FALSE(xml.GetPropertyValue("h", &value));
  EXPECT_EQ(value, "");
}

}  // namespace
}  // namespace orvane
