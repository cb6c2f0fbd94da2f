#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/hex.h"
#include "platform/receive_queue.h"
#include "platform/telnet_bytes.h"

namespace platform {
namespace {

using namespace telnet_test;  // NOLINT(google-build-using-namespace)

std::string Cmd(int verb, int option) {
  return B({kIac, verb, option});
}

// `count` bytes of 255, as the wire carries them inside a subnegotiation.
std::string Doubled255s(std::size_t count) {
  return std::string(2 * count, static_cast<char>(kIac));
}

// What a client that sends all it has might answer NEW-ENVIRON SEND with:
// variables and their values, some with line ends and a 255 in them, short
// of kLongestSubnegotiation by a little.
std::string LongEnvironment() {
  std::string is;
  for (int i = 0; is.size() < kLongestSubnegotiation - 80; ++i) {
    is += B({0}) + "VAR" + std::to_string(i) + B({1}) + "value\r\n of " + std::to_string(i);
    if (i % 7 == 0) {
      is += B({kIac, kIac, kWill, kDo, kSe});
    }
  }
  return is;
}

using platform_test::Hex;

struct Decoded {
  std::string keys;
  std::string answers;
};

// What one decoder makes of `chunks`, fed one after the other; after the
// door's offer when `offered`.
Decoded Decode(bool offered, const std::vector<std::string>& chunks) {
  TelnetDecoder decoder;
  if (offered) {
    decoder.Offer();
  }
  ReceiveQueue keys;
  Decoded out;
  for (const std::string& chunk : chunks) {
    decoder.Feed(chunk, keys, out.answers);
    while (!keys.empty()) {
      out.keys.push_back(static_cast<char>(keys.Pop()));
    }
  }
  return out;
}

struct DecodeCase {
  const char* name;
  bool offered;
  std::vector<std::string> chunks;
  std::string keys;
  std::string answers;
};

const DecodeCase kDecodeCases[] = {
    {"data passes as it is", false, {"hello\x01\x7f\x80\xfe"}, "hello\x01\x7f\x80\xfe", ""},
    {"IAC IAC is one 255",
     false,
     {"a" + B({kIac, kIac}) + "b"},
     "a\xff"
     "b",
     ""},
    {"two doubled 255s, split between them",
     false,
     {B({kIac, kIac}), B({kIac, kIac})},
     "\xff\xff",
     ""},
    {"commands without an option are dropped",
     false,
     {"a" + B({kIac, kNop}) + "b" + B({kIac, kGa}) + "c" + B({kIac, kAyt}) + "d"},
     "abcd",
     ""},
    {"a stray SE and a byte no command has are dropped with their IAC",
     false,
     {"a" + B({kIac, kSe}) + "b" + B({kIac, 'x'}) + "c"},
     "abc",
     ""},
    {"the door's own options asked before it offers them",
     false,
     {Cmd(kDo, kEcho) + Cmd(kDo, kSga)},
     "",
     Cmd(kWill, kEcho) + Cmd(kWill, kSga)},
    {"an option asked twice is answered once",
     false,
     {Cmd(kDo, kEcho), Cmd(kDo, kEcho)},
     "",
     Cmd(kWill, kEcho)},
    {"DONT of an option that is off needs no answer", false, {Cmd(kDont, kEcho)}, "", ""},
    {"the door's option turned off and on again",
     false,
     {Cmd(kDo, kEcho) + Cmd(kDont, kEcho) + Cmd(kDo, kEcho)},
     "",
     Cmd(kWill, kEcho) + Cmd(kWont, kEcho) + Cmd(kWill, kEcho)},
    {"the door refuses to do any other option",
     false,
     {Cmd(kDo, kBinary) + Cmd(kDo, kTtype) + Cmd(kDo, kLinemode)},
     "",
     Cmd(kWont, kBinary) + Cmd(kWont, kTtype) + Cmd(kWont, kLinemode)},
    {"DONT of another option needs no answer", false, {Cmd(kDont, kBinary)}, "", ""},
    {"the client may turn on no option but SGA",
     false,
     {Cmd(kWill, kBinary) + Cmd(kWill, kCompress2) + Cmd(kWill, kNaws) + Cmd(kWill, kEcho)},
     "",
     Cmd(kDont, kBinary) + Cmd(kDont, kCompress2) + Cmd(kDont, kNaws) + Cmd(kDont, kEcho)},
    {"WONT of another option needs no answer", false, {Cmd(kWont, kNaws)}, "", ""},
    {"the client's SGA is accepted once",
     false,
     {Cmd(kWill, kSga) + Cmd(kWill, kSga)},
     "",
     Cmd(kDo, kSga)},
    {"the client's SGA turned off, once",
     false,
     {Cmd(kWill, kSga) + Cmd(kWont, kSga) + Cmd(kWont, kSga)},
     "",
     Cmd(kDo, kSga) + Cmd(kDont, kSga)},
    {"WONT SGA while it is off needs no answer", false, {Cmd(kWont, kSga)}, "", ""},
    {"a negotiation between keys", false, {"a" + Cmd(kDo, kTtype) + "b"}, "ab", Cmd(kWont, kTtype)},
    {"a 255 where the option stands is an option",
     false,
     {Cmd(kWill, kIac) + "x"},
     "x",
     Cmd(kDont, kIac)},
    {"after the offer DO is its acknowledgement",
     true,
     {Cmd(kDo, kEcho) + Cmd(kDo, kSga) + Cmd(kDo, kBinary)},
     "",
     Cmd(kWont, kBinary)},
    {"an acknowledged offer turned off and on again",
     true,
     {Cmd(kDo, kEcho) + Cmd(kDont, kEcho) + Cmd(kDo, kEcho)},
     "",
     Cmd(kWont, kEcho) + Cmd(kWill, kEcho)},
    {"a refused offer needs no answer; asked later it is given",
     true,
     {Cmd(kDont, kEcho) + Cmd(kDont, kSga), Cmd(kDo, kEcho)},
     "",
     Cmd(kWill, kEcho)},
    {"a subnegotiation is dropped whole",
     false,
     {"a" + B({kIac, kSb, kTtype, 0}) + "xterm" + B({kIac, kSe}) + "b"},
     "ab",
     ""},
    {"IAC IAC inside a subnegotiation",
     false,
     {B({kIac, kSb, kNaws, 0, kIac, kIac, 0, 24, kIac, kSe}) + "z"},
     "z",
     ""},
    {"line ends and verbs inside a subnegotiation are no keys and no commands",
     false,
     {B({kIac, kSb, kTtype, '\r', '\n', kWill, kDo, kEcho, kIac, kSe}) + "k"},
     "k",
     ""},
    {"a negotiation where only SE may stand ends the subnegotiation and counts",
     false,
     {B({kIac, kSb, kTtype}) + "x" + Cmd(kWill, kEcho) + "b"},
     "b",
     Cmd(kDont, kEcho)},
    {"a NOP where only SE may stand ends the subnegotiation",
     false,
     {B({kIac, kSb, kTtype}) + "x" + B({kIac, kNop}) + "b"},
     "b",
     ""},
    {"an SB where only SE may stand starts another subnegotiation",
     false,
     {B({kIac, kSb, kTtype}) + "x" + B({kIac, kSb}) + "y" + B({kIac, kSe}) + "c"},
     "c",
     ""},
    // A subnegotiation ends by itself once it holds kLongestSubnegotiation
    // bytes (its option first, a doubled 255 counted once): what follows is
    // read as if it had never begun.
    {"a subnegotiation that never ends is cut at its bound",
     false,
     {B({kIac, kSb, kTtype}) + std::string(kLongestSubnegotiation - 1, 'j') + "keys" +
      Cmd(kDo, kEcho) + B({kIac, kSe})},
     "keys",
     Cmd(kWill, kEcho)},
    {"its doubled 255s count once each",
     false,
     {B({kIac, kSb, kTtype}) + Doubled255s(kLongestSubnegotiation - 1) + "k" + B({kIac, kIac})},
     "k\xff",
     ""},
    {"past the bound an IAC starts a command, as outside",
     false,
     {B({kIac, kSb, kTtype}) + std::string(kLongestSubnegotiation - 1, 'j') + B({kIac, kIac}) +
      "k" + B({kIac, kSb, kTtype}) + std::string(kLongestSubnegotiation - 1, 'j') +
      Cmd(kWill, kEcho)},
     "\xffk",
     Cmd(kDont, kEcho)},
    {"one that ends at its bound is dropped whole",
     false,
     {"a" + B({kIac, kSb, kTtype}) + std::string(kLongestSubnegotiation - 1, 'e') + B({kIac, kSe}) +
      "b"},
     "ab",
     ""},
    {"a long environment, finished, is dropped whole",
     false,
     {B({kIac, kSb, kNewEnviron, 0}) + LongEnvironment() + B({kIac, kSe}) + "b"},
     "b",
     ""},
    {"CR LF is one CR", false, {"a\r\nb"}, "a\rb", ""},
    {"CR NUL is one CR", false, {"a\r", std::string("\0b", 2)}, "a\rb", ""},
    {"a CR before anything else stays", false, {"a\rb\r\r\n"}, "a\rb\r\r", ""},
    {"LF and NUL on their own are keys",
     false,
     {std::string("\n\0a\n", 4)},
     std::string("\n\0a\n", 4),
     ""},
    {"only the first LF or NUL after a CR belongs to it",
     false,
     {std::string("\r\n\n\r\0\0\r\n\0", 9)},
     std::string("\r\n\r\0\r\0", 6),
     ""},
    {"a command between CR and LF leaves them one line end",
     false,
     {"\r" + B({kIac, kNop}) + "\n" + "\r" + Cmd(kDo, kEcho) + "\n"},
     "\r\r",
     Cmd(kWill, kEcho)},
    {"a 255 after a CR parts it from the LF",
     false,
     {"\r" + B({kIac, kIac}) + "\n"},
     "\r\xff\n",
     ""},
};

// Each row as it is chunked, cut in two at every byte, and a byte at a time:
// where a call ends never changes what the bytes mean.
TEST(TelnetDecoderTest, DecodesEveryStateHoweverTheBytesArrive) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    Decoded as_chunked = Decode(c.offered, c.chunks);
    EXPECT_EQ(Hex(as_chunked.keys), Hex(c.keys));
    EXPECT_EQ(Hex(as_chunked.answers), Hex(c.answers));

    std::string whole;
    for (const std::string& chunk : c.chunks) {
      whole += chunk;
    }
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE("cut after byte " + std::to_string(cut));
      Decoded two = Decode(c.offered, {whole.substr(0, cut), whole.substr(cut)});
      EXPECT_EQ(Hex(two.keys), Hex(c.keys));
      EXPECT_EQ(Hex(two.answers), Hex(c.answers));
    }
    std::vector<std::string> bytes;
    for (char byte : whole) {
      bytes.emplace_back(1, byte);
    }
    Decoded one_by_one = Decode(c.offered, bytes);
    EXPECT_EQ(Hex(one_by_one.keys), Hex(c.keys)) << "a byte at a time";
    EXPECT_EQ(Hex(one_by_one.answers), Hex(c.answers)) << "a byte at a time";
  }
}

// The offer is WILL ECHO, WILL SGA, and forgets whatever the decoder was in
// the middle of: a command, a line end, options already settled.
TEST(TelnetDecoderTest, OfferStartsTheNegotiationAfresh) {
  TelnetDecoder decoder;
  ReceiveQueue keys;
  std::string answers;
  decoder.Feed(Cmd(kDo, kEcho) + "\r", keys, answers);
  EXPECT_EQ(Hex(answers), Hex(Cmd(kWill, kEcho)));
  decoder.Feed(B({kIac}), keys, answers);

  EXPECT_EQ(Hex(decoder.Offer()), Hex(Cmd(kWill, kEcho) + Cmd(kWill, kSga)));
  keys.Clear();
  answers.clear();
  decoder.Feed("\n" + Cmd(kDo, kEcho), keys, answers);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.Pop(), '\n');
  EXPECT_EQ(Hex(answers), "") << "DO ECHO acknowledges the new offer";
}

struct QuietCase {
  const char* name;
  std::string before;  // what came before the line went quiet
  std::string after;
  std::string keys;
  std::string answers;
};

const QuietCase kQuietCases[] = {
    {"an open subnegotiation is dropped", B({kIac, kSb, kTtype, 0}) + "xte", "rm\r\n", "rm\r", ""},
    {"so is one just begun", B({kIac, kSb}), "ok", "ok", ""},
    {"or one that stopped at an IAC", B({kIac, kSb, kTtype, 'x', kIac}), "ok", "ok", ""},
    {"its end coming after all is a stray SE", B({kIac, kSb, kTtype, 'x'}),
     "y" + B({kIac, kSe}) + "z", "yz", ""},
    {"a finished one changes nothing", B({kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe}), "k", "k",
     ""},
    {"a negotiation half sent stays half sent", B({kIac, kDo}), B({kEcho}) + "k", "k",
     Cmd(kWill, kEcho)},
    {"an IAC stays an IAC", B({kIac}), B({kIac}) + "k", "\xffk", ""},
    {"a CR still takes the LF after it", "a\r", "\nb", "a\rb", ""},
};

// The line tells the decoder when the client has sent nothing for a while:
// a subnegotiation left open then is taken for lost, so the keys after it
// are read; whatever else the decoder was in the middle of goes on.
TEST(TelnetDecoderTest, QuietSpellDropsOnlyAnOpenSubnegotiation) {
  for (const QuietCase& c : kQuietCases) {
    SCOPED_TRACE(c.name);
    for (bool one_by_one : {false, true}) {
      SCOPED_TRACE(one_by_one ? "a byte at a time" : "whole");
      TelnetDecoder decoder;
      ReceiveQueue keys;
      Decoded out;
      auto feed = [&](const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += one_by_one ? 1 : bytes.size()) {
          decoder.Feed(bytes.substr(at, one_by_one ? 1 : bytes.size()), keys, out.answers);
        }
        while (!keys.empty()) {
          out.keys.push_back(static_cast<char>(keys.Pop()));
        }
      };
      feed(c.before);
      decoder.Quiet();
      EXPECT_FALSE(decoder.InSubnegotiation());
      feed(c.after);
      EXPECT_EQ(Hex(out.keys), Hex(c.keys));
      EXPECT_EQ(Hex(out.answers), Hex(c.answers));
    }
  }
}

// What the line asks before it times a quiet spell.
TEST(TelnetDecoderTest, SaysWhileASubnegotiationIsOpen) {
  TelnetDecoder decoder;
  ReceiveQueue keys;
  std::string answers;
  EXPECT_FALSE(decoder.InSubnegotiation());
  const std::pair<std::string, bool> steps[] = {
      {B({kIac}), false},
      {B({kSb}), true},
      {B({kTtype, 0}) + "xterm", true},
      {B({kIac}), true},
      {B({kIac}), true},
      {B({kIac, kSe}), false},
      {B({kIac, kSb, kTtype}) + std::string(kLongestSubnegotiation - 2, 'j'), true},
      {"j", true},
      {"k", false},
  };
  for (const auto& [bytes, open] : steps) {
    SCOPED_TRACE(Hex(bytes));
    decoder.Feed(bytes, keys, answers);
    EXPECT_EQ(decoder.InSubnegotiation(), open);
  }
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.Pop(), 'k');
}

// The text with every LF that directly follows a CR taken out: what the
// keyboard model makes of a CR LF line end.
std::string AsKeys(const std::string& text) {
  std::string keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') {
      continue;
    }
    keys.push_back(text[i]);
  }
  return keys;
}

struct EncodeCase {
  std::string text;
  int next;
  std::string wire;
};

const EncodeCase kEncodeCases[] = {
    {"plain \x01\x7f\x80\xfe", -1, "plain \x01\x7f\x80\xfe"},
    {"\xff", -1, "\xff\xff"},
    {"a\xff\xff", -1, "a\xff\xff\xff\xff"},
    {"\r\n", -1, "\r\n"},
    {"a\rb", -1, std::string("a\r\0b", 4)},
    {"\r", -1, std::string("\r\0", 2)},
    {"\r", '\n', "\r"},
    {"\r", 'x', std::string("\r\0", 2)},
    {"\r\r\n", -1, std::string("\r\0\r\n", 4)},
    {"\r\xff", -1, std::string("\r\0\xff\xff", 4)},
    {std::string("\n\0", 2), -1, std::string("\n\0", 2)},
    {std::string("\r\0", 2), -1, std::string("\r\0\0", 3)},
    {"", '\n', ""},
    {"ab", '\n', "ab"},
    // Runs of plain bytes between CRs and 255s in every order, each found
    // ahead of the other and passed over while the other is worked.
    {"ab\xff"
     "cd\r\nef\xff\rgh\r",
     -1,
     std::string("ab\xff\xff"
                 "cd\r\nef\xff\xff\r\0gh\r\0",
                 18)},
    {"\xff\r\n\xff", '\n', "\xff\xff\r\n\xff\xff"},
    {"x\r\r\r", '\n', std::string("x\r\0\r\0\r", 6)},
    {"\xff\xff\r", -1, std::string("\xff\xff\xff\xff\r\0", 6)},
    {std::string(40, 'p') + "\r\n" + std::string(40, 'q') + "\xff" + std::string(40, 'r') + "\r",
     'z',
     std::string(40, 'p') + "\r\n" + std::string(40, 'q') + "\xff\xff" + std::string(40, 'r') +
         std::string("\r\0", 2)},
};

// Each row appended to what the wire holds, and cut in two at every byte
// with the second part's first byte as the first part's `next`.
TEST(TelnetEncodeTest, DoublesIacAndEndsBareCrWithNul) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(Hex(c.text) + " then " + std::to_string(c.next));
    std::string wire = "before";
    TelnetEncode(c.text, c.next, wire);
    EXPECT_EQ(Hex(wire), Hex("before" + c.wire));

    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE("cut after byte " + std::to_string(cut));
      std::string pieces;
      int after_first = cut < c.text.size() ? static_cast<unsigned char>(c.text[cut]) : c.next;
      TelnetEncode(c.text.substr(0, cut), after_first, pieces);
      TelnetEncode(c.text.substr(cut), c.next, pieces);
      EXPECT_EQ(Hex(pieces), Hex(c.wire));
    }
  }
}

// What the door sends a client reads back as the door's text, but for the
// LF of a CR LF: the door's keyboard has a CR for a line end.
TEST(TelnetEncodeTest, DecodingWhatWasEncodedGivesTheTextBack) {
  std::vector<std::string> texts;
  for (const EncodeCase& c : kEncodeCases) {
    texts.push_back(c.text);
  }
  std::string every_byte;
  for (int b = 0; b < 256; ++b) {
    every_byte.push_back(static_cast<char>(b));
  }
  texts.push_back(every_byte);
  texts.push_back(std::string("\r\n\r\r\0\xff\r\xff\xff\n\r", 11));
  for (const std::string& text : texts) {
    SCOPED_TRACE(Hex(text));
    std::string wire;
    TelnetEncode(text, -1, wire);
    Decoded back = Decode(false, {wire});
    EXPECT_EQ(Hex(back.keys), Hex(AsKeys(text)));
    EXPECT_EQ(back.answers, "");
  }
}

}  // namespace
}  // namespace platform
