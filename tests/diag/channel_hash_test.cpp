#include "diag/channel_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// Bit at a time, straight from the definition: shift each byte in from the right,
// most significant bit first, XORing the polynomial whenever a one drops out on the left.
std::uint32_t BitwiseHash(const std::u16string& fileName) {
  std::uint32_t h = 0;
  for (char16_t unit : fileName) {
    for (std::uint8_t byte : {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)}) {
      for (int bit = 7; bit >= 0; --bit) {
        bool out = (h & 0x80000000u) != 0;
        h = (h << 1) | ((byte >> bit) & 1u);
        if (out) h ^= 0x04C11DB7u;
      }
    }
  }
  return h;
}

std::uint32_t Hash(const std::u16string& name) { return ChannelHash(name.data(), name.size()); }

TEST(ChannelHashTable, HoldsThePolynomialTable) {
  const auto& table = ChannelHashTable();
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x04C11DB7u);
  EXPECT_EQ(table[128], 0x690CE0EEu);
  EXPECT_EQ(table[255], 0xB1F740B4u);
}

TEST(ChannelHash, KnownValues) {
  EXPECT_EQ(Hash(u"abc"), 0xD1FCF8B6u);
  EXPECT_EQ(Hash(u""), 0u);
}

TEST(ChannelHash, HashesOnlyTheFileNamePart) {
  EXPECT_EQ(Hash(u"c:\\temp\\orvane.log"), Hash(u"orvane.log"));
  EXPECT_EQ(Hash(u"x\\y\\abc"), 0xD1FCF8B6u);
  EXPECT_EQ(Hash(u"c:\\temp\\"), 0u);
  EXPECT_EQ(Hash(u"\\"), 0u);
  EXPECT_NE(Hash(u"c:/temp/orvane.log"), Hash(u"orvane.log"));  // only backslashes separate
}

TEST(ChannelHash, MatchesTheBitwiseDefinition) {
  for (const std::u16string& name : {std::u16string(u"orvane.log"), std::u16string(u"\u00e9\u4e2d\uffff"),
                                     std::u16string(u"a"), std::u16string(300, u'\u0101')})
    EXPECT_EQ(Hash(name), BitwiseHash(name)) << name.size();
}

}  // namespace
}  // namespace orvane
