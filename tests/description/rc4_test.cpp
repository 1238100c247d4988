/*
 * Checks the Rc4 cipher against known outputs, then that applying it twice restores the text and
 * that the keystream runs on between calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "description/rc4.h"

namespace orvane {
namespace {

std::string Hex(const std::string& bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // The unsigned loop variable keeps the index within 0 to 15 for bytes from 0x80 up.
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
  }
  return out;
}

// Each call builds a new cipher, so the keystream starts afresh; that is why a second call with
// the same key undoes the first.
std::string Crypt(const std::string& key, std::string data) {
  Rc4(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())
      .Apply(reinterpret_cast<std::uint8_t*>(&data[0]), data.size());
  return data;
}

TEST(Rc4, MatchesPublishedVectors) {
  EXPECT_EQ(Hex(Crypt("Key", "Plaintext")), "bbf316e8d940af0ad3");
  EXPECT_EQ(Hex(Crypt("Wiki", "pedia")), "1021bf0420");
  EXPECT_EQ(Hex(Crypt(std::string("\x01\x02\x03\x04\x05", 5), std::string(16, '\0'))),
            "b2396305f03dc027ccc3524a0a1118a8");
}

TEST(Rc4, IsItsOwnInverseAndOneStreamAcrossCalls) {
  const std::string key("\x10\x20\x30\x40\x50\x60\x70\x80", 8);
  const std::string text(1000, 'x');
  const std::string whole = Crypt(key, text);
  EXPECT_EQ(Crypt(key, whole), text);

  std::string split = text;
  Rc4 cipher(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  cipher.Apply(reinterpret_cast<std::uint8_t*>(&split[0]), 333);
  // These 667 bytes match only if the cipher kept its state after the first 333.
  cipher.Apply(reinterpret_cast<std::uint8_t*>(&split[333]), split.size() - 333);
  EXPECT_EQ(split, whole);
}

}  // namespace
}  // namespace orvane
