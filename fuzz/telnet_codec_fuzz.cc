// Feeds arbitrary client bytes to the telnet decoder in pieces of arbitrary
// sizes, and encodes the same bytes as the door's text. Whatever arrives:
// - the decoder hands over no more keys than bytes came in, and where the
//   pieces end changes neither the keys nor the answers;
// - its answers are whole IAC WILL/WONT/DO/DONT triples, no longer than
//   what they answer, and agree to no option the door did not offer (WILL
//   only ECHO and SUPPRESS-GO-AHEAD, DO only SUPPRESS-GO-AHEAD);
// - no subnegotiation outlasts kLongestSubnegotiation bytes, nor a quiet
//   spell: whatever state the bytes leave the decoder in, that many bytes
//   more, or a quiet spell and two bytes, end every subnegotiation, and the
//   last of those bytes is a key;
// - the encoding does not depend on where the text is cut, given the byte
//   that follows each piece, and decodes back to the text but for the LF of
//   each CR LF, which the door's keyboard reads as the one CR.
//
// Input: one byte of options (bit 0: the door's offer first; bits 1-3: the
// piece size), then the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_door.h"
#include "platform/receive_queue.h"
#include "platform/telnet_codec.h"

namespace {

constexpr unsigned char kWill = 251;
constexpr unsigned char kDo = 253;
constexpr unsigned char kDont = 254;
constexpr unsigned char kIac = 255;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSga = 3;

struct Decoded {
  std::string keys;
  std::string answers;
};

// `wire` fed to one decoder `piece` bytes at a time; the keys are read
// after every piece, as a line reads them before it takes in more.
Decoded Decode(bool offered, std::string_view wire, std::size_t piece) {
  platform::TelnetDecoder decoder;
  if (offered) {
    decoder.Offer();
  }
  platform::ReceiveQueue keys;
  Decoded out;
  for (std::size_t at = 0; at < wire.size(); at += piece) {
    std::string_view chunk = wire.substr(at, piece);
    std::size_t before = out.answers.size();
    decoder.Feed(chunk, keys, out.answers);
    fuzz::Expect(keys.size() <= chunk.size(), "no more keys than bytes came in");
    fuzz::Expect(out.answers.size() - before <= chunk.size() + 2,
                 "an answer is no longer than the negotiation it answers");
    while (!keys.empty()) {
      out.keys.push_back(static_cast<char>(keys.Pop()));
    }
  }
  return out;
}

void CheckAnswers(const std::string& answers) {
  fuzz::Expect(answers.size() % 3 == 0, "answers are whole triples");
  for (std::size_t i = 0; i + 2 < answers.size(); i += 3) {
    auto iac = static_cast<unsigned char>(answers[i]);
    auto verb = static_cast<unsigned char>(answers[i + 1]);
    auto option = static_cast<unsigned char>(answers[i + 2]);
    fuzz::Expect(iac == kIac && verb >= kWill && verb <= kDont, "an answer is IAC and a verb");
    fuzz::Expect(verb != kWill || option == kEcho || option == kSga,
                 "the door does only what it offered");
    fuzz::Expect(verb != kDo || option == kSga, "the client may do only SUPPRESS-GO-AHEAD");
  }
}

// Whether, after `wire`, a quiet spell (when `quiet`) and then `tail` of
// plain bytes end every subnegotiation and leave the last of them a key.
bool TailIsRead(bool offered, std::string_view wire, bool quiet, std::string_view tail) {
  platform::TelnetDecoder decoder;
  if (offered) {
    decoder.Offer();
  }
  platform::ReceiveQueue keys;
  std::string answers;
  decoder.Feed(wire, keys, answers);
  if (quiet) {
    decoder.Quiet();
    fuzz::Expect(!decoder.InSubnegotiation(), "a quiet spell ends a subnegotiation");
  }
  char last = 0;
  for (std::size_t at = 0; at < tail.size(); at += platform::kHeldInput / 2) {
    keys.Clear();
    decoder.Feed(tail.substr(at, platform::kHeldInput / 2), keys, answers);
    while (!keys.empty()) {
      last = static_cast<char>(keys.Pop());
    }
  }
  return !decoder.InSubnegotiation() && last == tail.back();
}

// The text with every LF that directly follows a CR taken out.
std::string AsKeys(std::string_view text) {
  std::string keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') {
      continue;
    }
    keys.push_back(text[i]);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string input = fuzz::Input(data, size);
  bool offered = (input[0] & 1) != 0;
  std::size_t piece = std::size_t{1} << ((static_cast<unsigned char>(input[0]) >> 1) & 7);
  input.erase(0, 1);

  Decoded pieces = Decode(offered, input, piece);
  fuzz::Expect(pieces.keys.size() <= input.size(), "no more keys than bytes came in");
  fuzz::Expect(pieces.answers.size() <= input.size(), "no more answers than negotiations came in");
  CheckAnswers(pieces.answers);
  // The whole input fits the queue at once: kMaxInput is kHeldInput.
  Decoded whole = Decode(offered, input, input.size() + 1);
  fuzz::Expect(whole.keys == pieces.keys && whole.answers == pieces.answers,
               "where the pieces end changes nothing");

  const std::string bound(platform::kLongestSubnegotiation + 2, 'x');
  fuzz::Expect(TailIsRead(offered, input, false, bound),
               "a subnegotiation ends at kLongestSubnegotiation bytes");
  fuzz::Expect(TailIsRead(offered, input, true, "xx"), "a quiet spell lets the next keys through");

  std::string wire;
  platform::TelnetEncode(input, -1, wire);
  std::string cut;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    std::size_t end = at + piece;
    int next = end < input.size() ? static_cast<unsigned char>(input[end]) : -1;
    platform::TelnetEncode(std::string_view(input).substr(at, piece), next, cut);
  }
  fuzz::Expect(cut == wire, "where the text is cut changes nothing");
  // Encoded text may be twice as long as the queue: read in pieces.
  Decoded back = Decode(false, wire, platform::kHeldInput / 2);
  fuzz::Expect(back.answers.empty(), "the door's text asks the client nothing");
  fuzz::Expect(back.keys == AsKeys(input), "the encoded text decodes back to it");
  return 0;
}
