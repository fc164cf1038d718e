// Conversion between the DataEase code page and the application's
// character set.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CodepageDirection;

// The character-set pair is global state behind free functions, so SetUp puts CP437 and UTF-8 in
// place for each test and TearDown takes them out. Tests may therefore switch pairs without
// restoring them.
class CodepageTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::codepage_set_charsets("CP437", "UTF-8"); }
  void TearDown() override { platform::codepage_set_charsets(nullptr, nullptr); }

  struct Converted {
    int result;
    std::string text;
  };
  // Offers out_size bytes, terminator included, from a buffer four bytes longer. The byte at the
  // reported length must be the terminator, so length counts the text alone.
  Converted convert(CodepageDirection direction, const std::string& in, std::size_t out_size) {
    std::string out(out_size + 4, '#');  // canaries beyond out_size
    std::size_t length = 99;
    int result = platform::codepage_convert(direction, in.data(), in.size(), out.data(), out_size, &length);
    EXPECT_EQ(out.substr(out_size), "####") << "wrote beyond the destination";
    EXPECT_EQ(out[length], '\0');
    return {result, out.substr(0, length)};
  }
};

TEST_F(CodepageTest, ConvertsBothWays) {
  struct Case {
    CodepageDirection direction;
    std::string in;
    int result;
    std::string out;
  };
  // Result 0 means a full conversion, 2 that something became '?'. A cut-off sequence of two bytes
  // gives one '?', and the '(' after a broken lead byte survives. The literals are split because
  // "\xE1e" would be read as a single hex escape.
  const Case cases[] = {
      {CodepageDirection::ClientToOem, "Größe", 0,
       "Gr\x94\xE1"
       "e"},
      {CodepageDirection::OemToClient,
       "Gr\x94\xE1"
       "e",
       0, "Größe"},
      {CodepageDirection::ClientToOem, "", 0, ""},
      // No euro sign, no Ł in CP437; a broken UTF-8 sequence; one cut off at
      // the end: each reported, and '?' in its place.
      {CodepageDirection::ClientToOem, "a€b", 2, "a?b"},
      {CodepageDirection::ClientToOem, "Łódź", 2,
       "?\xA2"
       "d?"},
      {CodepageDirection::ClientToOem, "a\xC3(b", 2, "a?(b"},
      {CodepageDirection::ClientToOem, "ab\xE2\x82", 2, "ab?"},
      {CodepageDirection::ClientToOem, "?", 0, "?"},
  };
  for (const Case& c : cases) {
    // 32 bytes hold the longest row, so truncation cannot mask the expected result.
    Converted got = convert(c.direction, c.in, 32);
    EXPECT_EQ(got.result, c.result) << c.in;
    EXPECT_EQ(got.text, c.out) << c.in;
  }
}

TEST_F(CodepageTest, ADestinationTooSmallEndsAtACharacterBoundary) {
  // "ÄÄ" in CP437 is two bytes, in UTF-8 four: with room for three bytes and
  // the terminator only the first Ä fits whole.
  Converted got = convert(CodepageDirection::OemToClient, "\x8E\x8E", 4);
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.text, "Ä");
  got = convert(CodepageDirection::ClientToOem, "abc", 3);
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.text, "ab");
  // The invalid byte would become '?', but 'a' and the terminator fill both bytes. Running out of
  // room is reported as 1 rather than 2.
  got = convert(CodepageDirection::ClientToOem, "a\xFF", 2);
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.text, "a");
}

TEST_F(CodepageTest, AnUnknownCharacterSetIsReported) {
  platform::codepage_set_charsets("NO-SUCH-CODEPAGE", "UTF-8");
  Converted got = convert(CodepageDirection::ClientToOem, "abc", 8);
  EXPECT_EQ(got.result, -1);
  EXPECT_EQ(got.text, "");
  platform::codepage_set_charsets("CP850", "UTF-8");
  // CP437 has no Ø, so 0x9D shows that the new pair took effect, even after a failed conversion.
  got = convert(CodepageDirection::ClientToOem, "Ø", 8);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.text, "\x9D");
}

// When neither name is usable, the OEM code page is the one reported.
TEST_F(CodepageTest, TheSettingThatCannotBeUsedIsNamed) {
  struct Case {
    const char* oem;
    const char* client;
    platform::CodepageSetting unusable;
    const char* charset;
  } cases[] = {
      {"CP437", "UTF-8", platform::CodepageSetting::None, ""},
      {"CP850", "ISO-8859-1", platform::CodepageSetting::None, ""},
      {"NO-SUCH-CODEPAGE", "UTF-8", platform::CodepageSetting::OemCodePage, "NO-SUCH-CODEPAGE"},
      {"NO-SUCH-CODEPAGE", "NO-SUCH-CHARSET", platform::CodepageSetting::OemCodePage, "NO-SUCH-CODEPAGE"},
      {"CP437", "NO-SUCH-CHARSET", platform::CodepageSetting::ClientCharset, "NO-SUCH-CHARSET"},
  };
  for (const Case& c : cases) {
    platform::codepage_set_charsets(c.oem, c.client);
    std::string charset;
    EXPECT_EQ(platform::codepage_unusable_setting(&charset), c.unusable) << c.oem << " " << c.client;
    EXPECT_EQ(charset, c.charset);
  }
}

}  // namespace
