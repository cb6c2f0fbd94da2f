#include "sysop/bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sysop {
namespace {

// Written past the end a routine returns, it shows a byte it had no right to.
constexpr char kUntouched = '\x5a';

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

// PutForms in exactly the room its contract asks for; fails the test when
// it wrote past the end it returned.
std::string Put(std::string_view text, const ByteForms& forms) {
  std::string room(7 * text.size(), kUntouched);
  char* end = PutForms(room.data(), text, forms);
  auto size = static_cast<std::size_t>(end - room.data());
  EXPECT_LE(size, room.size());
  EXPECT_EQ(room.find_first_not_of(kUntouched, size), std::string::npos)
      << "written past the end, text of " << text.size();
  room.resize(size);
  return room;
}

TEST(Bytes, PutFormsGivesEveryByteItsFormWhereverItStands) {
  // Each byte that needs its form, alone and after another, at every offset
  // of texts from empty to 40 bytes, among plain ones; the quote and the
  // backslash only need one when the forms say so.
  const unsigned char others[] = {0, 1, 31, 127, 128, 0x82, 0xc9, 0xff, '"', '\\'};
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  for (bool quotes : {false, true}) {
    const ByteForms forms = MarkedForms(quotes);
    for (std::size_t length = 0; length <= letters.size(); ++length) {
      const std::string plain = letters.substr(0, length);
      ASSERT_EQ(Put(plain, forms), plain) << "length " << length;
      for (unsigned char other : others) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string one = plain;
          one[at] = static_cast<char>(other);
          EXPECT_EQ(Put(one, forms), Expected(one, forms))
              << "byte " << int{other} << " at " << at << " of " << length << ", quotes " << quotes;
        }
      }
      for (std::size_t at = 0; at < length; ++at) {
        for (std::size_t second = at + 1; second < length; ++second) {
          std::string two = plain;
          two[at] = static_cast<char>(0x82);
          two[second] = static_cast<char>(0x01);
          EXPECT_EQ(Put(two, forms), Expected(two, forms))
              << "bytes at " << at << " and " << second << " of " << length;
        }
      }
    }
    std::string every;
    for (int byte = 0; byte < 256; ++byte) {
      every.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(Put(every, forms), Expected(every, forms)) << "quotes " << quotes;
    // Every form its longest: the room the contract asks for is enough.
    const std::string widest(40, '\xff');
    EXPECT_EQ(Put(widest, forms), Expected(widest, forms));
  }
}

TEST(Bytes, WithoutTrailingBlanksKeepsEveryOtherByte) {
  const struct {
    const char* name;
    std::string stored;
    std::string want;
  } cases[] = {
      {.name = "empty", .stored = "", .want = ""},
      {.name = "one blank", .stored = " ", .want = ""},
      {.name = "all blanks, longer than a word", .stored = std::string(30, ' '), .want = ""},
      {.name = "no blanks", .stored = "ABCDEFGHIJ", .want = "ABCDEFGHIJ"},
      {.name = "blanks inside stay", .stored = "A  B" + std::string(26, ' '), .want = "A  B"},
      {.name = "seven blanks after a text", .stored = "ABCDEFGH       ", .want = "ABCDEFGH"},
      {.name = "eight blanks after a text", .stored = "ABCDEFGH        ", .want = "ABCDEFGH"},
      {.name = "nine blanks after a text", .stored = "ABCDEFGH         ", .want = "ABCDEFGH"},
      {.name = "NUL, tab and 255 are no blanks",
       .stored = std::string("A\0\t\xff", 4) + std::string(9, ' '),
       .want = std::string("A\0\t\xff", 4)},
      {.name = "a NUL after the blanks keeps them",
       .stored = std::string("A   \0", 5),
       .want = std::string("A   \0", 5)},
      {.name = "leading blanks stay", .stored = "   A    ", .want = "   A"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(WithoutTrailingBlanks(row.stored), row.want) << row.name;
  }
}

TEST(Bytes, PutBlanksWritesExactlyTheCount) {
  for (std::size_t count = 0; count <= 40; ++count) {
    std::string room(48, kUntouched);
    char* end = PutBlanks(room.data(), count);
    EXPECT_EQ(static_cast<std::size_t>(end - room.data()), count);
    EXPECT_EQ(room, std::string(count, ' ') + std::string(48 - count, kUntouched)) << count;
  }
}

// The one piece of sixteen against the plain copy of the text's own length:
// the same bytes and the same end, whatever the text holds.
TEST(Bytes, PutShortWritesWhatPutTextWrites) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {.name = "empty", .text = ""},
      {.name = "one byte", .text = "["},
      {.name = "a json key", .text = ",\"phone\":\""},
      {.name = "fifteen bytes", .text = "0123456789abcde"},
      {.name = "sixteen bytes, the most", .text = "0123456789abcdef"},
      {.name = "NUL and high bytes", .text = std::string("\0\x80\xff\x82 ;\x7f", 7)},
  };
  for (const auto& row : cases) {
    std::string by_piece(32, kUntouched);
    std::string by_text(32, kUntouched);
    char* piece_end = PutShort(by_piece.data(), MakeShortText(row.text));
    char* text_end = PutText(by_text.data(), row.text);
    EXPECT_EQ(piece_end - by_piece.data(), text_end - by_text.data()) << row.name;
    EXPECT_EQ(by_piece.substr(0, row.text.size()), row.text) << row.name;
    EXPECT_EQ(by_text.substr(0, row.text.size()), row.text) << row.name;
    // The piece is all it writes.
    EXPECT_EQ(by_piece.find_first_not_of(kUntouched, 16), std::string::npos) << row.name;
  }
  // Made at compile time, as the writers make their keys.
  static constexpr ShortText kKey = MakeShortText(",\"name\":\"");
  static_assert(kKey.size == 9);
}

TEST(Bytes, PieceBufferKeepsItsTextWhenItGrows) {
  PieceBuffer buffer;
  std::string want;
  // Pieces until past a whole piece, each Room asking for more than is left
  // now and then, so the buffer grows under text already in it.
  std::size_t n = 0;
  while (!buffer.Full()) {
    const std::string line = "line " + std::to_string(n++) + "\n";
    char* at = buffer.Room(n % 7 == 0 ? PieceBuffer::kPiece : line.size());
    buffer.Used(PutText(at, line));
    want += line;
  }
  EXPECT_GE(want.size(), PieceBuffer::kPiece);
  EXPECT_EQ(buffer.Text(), want);
  buffer.Clear();
  EXPECT_TRUE(buffer.Text().empty());
  EXPECT_FALSE(buffer.Full());
  buffer.Used(PutText(buffer.Room(3), "abc"));
  EXPECT_EQ(buffer.Text(), "abc");
}

}  // namespace
}  // namespace sysop
