/*
 * Checks the base64 decoder on full groups, leftovers, stray characters and buffer sizes; the text
 * cases go through a helper that sizes its output by the decoder's own bound and cuts it to the
 * count returned.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "description/base64.h"

namespace orvane {
namespace {

std::string Decode(const std::string& text) {
  std::string out(Base64DecodedBound(text.size()), '\0');
  const std::size_t n = DecodeBase64(text.data(), text.size(), reinterpret_cast<std::uint8_t*>(&out[0]), out.size());
  out.resize(n);
  return out;
}

TEST(DecodeBase64, DecodesGroupsAndLeftovers) {
  EXPECT_EQ(Decode("TWFu"), "Man");
  EXPECT_EQ(Decode("TWE="), "Ma");
  EXPECT_EQ(Decode("TQ=="), "M");
  EXPECT_EQ(Decode("TWE"), "Ma");     // three leftovers give two bytes
  EXPECT_EQ(Decode("TQ"), "M");       // two give one
  EXPECT_EQ(Decode("TWFuT"), "Man");  // one gives none
  EXPECT_EQ(Decode("+/+/"), "\xFB\xFF\xBF");
  EXPECT_EQ(Decode(""), "");
}

TEST(DecodeBase64, SkipsEverythingOutsideTheAlphabetWhereverItStands) {
  EXPECT_EQ(Decode(" T\r\nW=F\tu "), "Man");
  EXPECT_EQ(Decode("=T=W=F=u=T=W=F=u="), "ManMan");
  EXPECT_EQ(Decode("*-!"), "");
}

TEST(DecodeBase64, AnswersTheBoundAndRefusesASmallBuffer) {
  // A null buffer only asks for the bound, which counts a started group as a full one: 5
  // characters make two groups, so 6 bytes.
  EXPECT_EQ(DecodeBase64("TWFu", 4, nullptr, 0), 3u);
  EXPECT_EQ(DecodeBase64("TWFuT", 5, nullptr, 0), 6u);
  EXPECT_EQ(Base64DecodedBound(0), 0u);
  std::uint8_t buffer[6];
  std::memset(buffer, 0xEE, sizeof buffer);
  // Eight characters need 6 bytes, so 5 are refused and the first byte keeps its fill.
  EXPECT_EQ(DecodeBase64("TWFuTWFu", 8, buffer, 5), 0u);
  EXPECT_EQ(buffer[0], 0xEE);
}

}  // namespace
}  // namespace orvane
