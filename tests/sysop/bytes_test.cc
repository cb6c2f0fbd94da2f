/*
 * Checks two byte helpers: PutForms, which writes a text with each byte replaced by its form from
 * a table, and WithoutTrailingBlanks, which cuts the blanks off a text's end. For the first, a
 * table of easily told forms is built, and the output is compared with a plain byte-by-byte
 * expansion over many lengths and positions. The second is checked against a table of texts.
 */
#include "sysop/bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sysop {
namespace {

// Printable ASCII as itself (but '"' and '\\' when `quotes`), every other
// byte as "<n>": forms of every size from one byte to five.
ByteForms MarkedForms(bool quotes) {
  ByteForms forms{};
  for (std::size_t byte = 0; byte < forms.size(); ++byte) {
    bool own = byte >= 32 && byte < 127 && !(quotes && (byte == '"' || byte == '\\'));
    std::string form =
        own ? std::string(1, static_cast<char>(byte)) : "<" + std::to_string(byte) + ">";
    // The copy adds no terminating NUL, so the size set below is what ends a form. The longest,
    // such as "<255>", takes five bytes.
    form.copy(forms[byte].bytes, sizeof forms[byte].bytes);
    forms[byte].size = static_cast<std::uint8_t>(form.size());
  }
  return forms;
}

// The same one byte at a time, as the forms say.
std::string Expected(std::string_view text, const ByteForms& forms) {
  std::string out;
  for (char c : text) {
    // The table is indexed 0 to 255, and a plain char may be negative.
    const ByteForm& form = forms[static_cast<unsigned char>(c)];
    out.append(form.bytes, form.size);
  }
  return out;
}

// The characters named as template arguments must fit the table: with `quotes` the quote and the
// backslash have forms like "<34>", without it they stand for themselves. The arguments are fixed
// at compile time, hence the choice between two calls.
std::string Put(std::string_view text, const ByteForms& forms, bool quotes) {
  // A byte grows to five at most, so this leaves room to spare, even for an empty text. PutForms
  // returns the end of what it wrote, and the resize trims the rest.
  std::string room(7 * text.size() + 16, '\0');
  char* end =
      quotes ? PutForms<'"', '\\'>(room.data(), text, forms) : PutForms<>(room.data(), text, forms);
  room.resize(static_cast<std::size_t>(end - room.data()));
  return room;
}

TEST(Bytes, PutFormsGivesEveryByteItsFormWhereverItStands) {
  // Each byte that needs its form, alone and after another, at every offset
  // of texts from shorter than a word to more than two of sixteen bytes,
  // among plain ones.
  const unsigned char others[] = {0, 1, 31, 127, 128, 0x82, 0xc9, 0xff, '"', '\\'};
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  for (bool quotes : {false, true}) {
    const ByteForms forms = MarkedForms(quotes);
    for (std::size_t length = 0; length <= letters.size(); ++length) {
      const std::string plain = letters.substr(0, length);
      // Letters are their own forms, so the text must come out unchanged; if even that fails, the
      // positions below are not tried.
      ASSERT_EQ(Put(plain, forms, quotes), plain) << "length " << length;
      for (unsigned char other : others) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string one = plain;
          one[at] = static_cast<char>(other);
          EXPECT_EQ(Put(one, forms, quotes), Expected(one, forms))
              << "byte " << int{other} << " at " << at << " of " << length << ", quotes " << quotes;
        }
      }
      // Two such bytes in one text: the first becomes "<130>", which moves the output four bytes
      // ahead of the input, and the second must still be found at its own place, right beside the
      // first or far from it.
      for (std::size_t at = 0; at < length; ++at) {
        for (std::size_t second = at + 1; second < length; ++second) {
          std::string two = plain;
          two[at] = static_cast<char>(0x82);
          two[second] = static_cast<char>(0x01);
          EXPECT_EQ(Put(two, forms, quotes), Expected(two, forms))
              << "bytes at " << at << " and " << second << " of " << length;
        }
      }
    }
    // Here the bytes that need forms stand in long unbroken runs, 0 to 31 and 127 to 255.
    std::string every;
    for (int byte = 0; byte < 256; ++byte) {
      every.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(Put(every, forms, quotes), Expected(every, forms)) << "quotes " << quotes;
  }
}

TEST(Bytes, WithoutTrailingBlanksKeepsEveryOtherByte) {
  // The row with a NUL gives its length, 3, because a string made from the bare literal would end
  // after the A.
  const struct {
    const char* name;
    std::string stored;
    std::string want;
  } cases[] = {
      {.name = "empty", .stored = "", .want = ""},
      {.name = "all blanks, longer than a word", .stored = std::string(30, ' '), .want = ""},
      {.name = "no blanks", .stored = "ABCDEFGHIJ", .want = "ABCDEFGHIJ"},
      {.name = "blanks inside stay", .stored = "A  B" + std::string(26, ' '), .want = "A  B"},
      {.name = "a word of blanks after a text", .stored = "ABCDEFGH        ", .want = "ABCDEFGH"},
      {.name = "NUL and 255 are no blanks",
       .stored = std::string("A\0\xff", 3) + std::string(9, ' '),
       .want = std::string("A\0\xff", 3)},
      {.name = "leading blanks stay", .stored = "   A    ", .want = "   A"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(WithoutTrailingBlanks(row.stored), row.want) << row.name;
  }
}

}  // namespace
}  // namespace sysop
