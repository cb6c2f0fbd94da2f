// A terminal program's dialing directory as records: one section a board,
// "[Name]" and then lines of `Key=value` or `Key: "value"`; lines starting
// with ';' or '#' are comments. What a record holds comes from the name,
// ConnectionType, Address, Port, BPSRate and Comment; every other key is
// left alone.
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sysop/addresses.h"
#include "sysop/import_rows.h"

namespace sysop {

namespace {

using store::BbsRecord;

constexpr std::size_t kNameField = 0;
constexpr std::size_t kPhoneField = 1;
constexpr std::size_t kRateField = 2;
constexpr std::size_t kNotesField = 6;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// A value as written: in double quotes (\" and \\ inside them standing for
// the character), or the text itself.
std::string Unquoted(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    return std::string(value);
  }
  std::string text;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && i + 2 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\')) {
      ++i;
    }
    text.push_back(value[i]);
  }
  return text;
}

// A port given as 1 to 65535 in digits.
std::optional<long> PortOf(std::string_view digits) {
  long port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc{} || end != digits.data() + digits.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// A modem's rate in bits a second as the four characters of the rate field:
// as it is up to 9999, in thousands with one tenth ("14.4") above, as the
// door's speed menu stores them. nullopt for what has no such form.
std::optional<std::string> RateText(std::string_view bps) {
  long rate = 0;
  auto [end, error] = std::from_chars(bps.data(), bps.data() + bps.size(), rate);
  if (error != std::errc{} || end != bps.data() + bps.size() || rate <= 0) {
    return std::nullopt;
  }
  if (rate <= 9999) {
    return std::to_string(rate);
  }
  if (rate % 100 != 0 || rate / 100 > 999) {
    return std::nullopt;
  }
  return std::to_string(rate / 1000) + "." + std::to_string(rate / 100 % 10);
}

// How an entry is reached, by its ConnectionType.
enum class Reach { kTelnet, kSsh, kRlogin, kModem, kOther };

Reach ReachOf(const std::string& type) {
  if (type == "telnet") {
    return Reach::kTelnet;
  }
  if (type == "ssh" || type == "sshna") {
    return Reach::kSsh;
  }
  if (type == "rlogin" || type == "rloginreversed") {
    return Reach::kRlogin;
  }
  if (type == "modem") {
    return Reach::kModem;
  }
  return Reach::kOther;
}

// One section as read: its name and line, and the values that matter.
struct Section {
  std::string name;
  long line = 0;
  std::optional<std::string> type;
  std::string address;
  std::string port;
  std::string rate;
  std::string comment;
};

class SynctermSource : public RowSource {
 public:
  SynctermSource(std::unique_ptr<InputBytes> input, Charset charset, ImportWarn warn)
      : input_(std::move(input)), lines_(*input_), charset_(charset), warn_(std::move(warn)) {}

  Next Read(ImportRow& row, ImportError& error) override {
    std::string_view raw;
    while (lines_.Next(raw)) {
      std::string line = AsUtf8(raw, charset_);
      std::string_view text = TrimmedBlanks(line);
      if (text.empty() || text.front() == ';' || text.front() == '#') {
        continue;
      }
      if (text.front() == '[') {
        std::size_t close = text.rfind(']');
        std::string name(
            text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        std::optional<Section> done = std::move(current_);
        current_.emplace();
        current_->name = std::move(name);
        current_->line = lines_.number();
        if (done) {
          return Make(*done, row, error);
        }
        continue;
      }
      std::size_t equals = text.find_first_of("=:");
      if (equals == std::string_view::npos) {
        if (current_) {
          warn_(lines_.number(), "no key and value on the line; left out");
        }
        continue;
      }
      if (current_) {
        Take(Lower(TrimmedBlanks(text.substr(0, equals))),
             Unquoted(TrimmedBlanks(text.substr(equals + 1))));
      }
    }
    if (std::optional<Section> done = std::move(current_)) {
      current_.reset();
      return Make(*done, row, error);
    }
    return Next::kEnd;
  }

 private:
  void Take(const std::string& key, std::string value) {
    Section& section = *current_;
    if (key == "connectiontype") {
      section.type = Lower(value);
    } else if (key == "address") {
      section.address = std::move(value);
    } else if (key == "port") {
      section.port = std::move(value);
    } else if (key == "bpsrate") {
      section.rate = std::move(value);
    } else if (key == "comment") {
      section.comment = std::move(value);
    }
  }

  Next Make(const Section& section, ImportRow& row, ImportError& error) {
    error = ErrorAt(section.line);
    error.where = "section [" + section.name + "]";
    row.line = section.line;
    row.record = BlankRecord();
    bool cut = false;
    std::string name = CutToField(kNameField, section.name, cut);
    if (cut) {
      Warn(section, "the name is cut to the " + std::to_string(FieldWidth(kNameField)) +
                        " characters of its field");
    }
    if (!StoreField(row.record, kNameField, name, section.line, error)) {
      return Next::kRefused;
    }
    // A section that says nothing of its type is reached by ssh.
    const std::string type = section.type.value_or("ssh");
    Reach reach = ReachOf(type);
    std::string address;
    if (reach == Reach::kModem) {
      if (!StoreField(row.record, kPhoneField, section.address, section.line, error)) {
        return Next::kRefused;
      }
      if (!section.rate.empty()) {
        if (std::optional<std::string> rate = RateText(section.rate)) {
          FieldOf(row.record, kRateField) = *rate + std::string(4 - rate->size(), ' ');
        } else {
          Warn(section, "the BPSRate " + section.rate + " has no form in the rate field; left out");
        }
      }
    } else if (reach == Reach::kOther) {
      Warn(section, "a " + type +
                        " entry, which a caller elsewhere cannot reach; its address "
                        "is left out");
    } else if (!section.address.empty()) {
      std::string_view scheme = reach == Reach::kTelnet ? "telnet"
                                : reach == Reach::kSsh  ? "ssh"
                                                        : "rlogin";
      long standard = reach == Reach::kTelnet ? 23 : reach == Reach::kSsh ? 22 : 513;
      long port = standard;
      if (!section.port.empty()) {
        std::optional<long> given = PortOf(section.port);
        if (!given) {
          error.field = "notes";
          error.why = "the port \"" + section.port + "\" is no port number from 1 to 65535";
          return Next::kRefused;
        }
        port = *given;
      }
      address = std::string(scheme) + "://" + section.address;
      // An ssh address always says its port: the one form the dialing
      // directory export would read it back by.
      if (port != standard || reach == Reach::kSsh) {
        address += ":" + std::to_string(port);
      }
    }
    std::string notes = address;
    if (!section.comment.empty()) {
      // A comment that names the same address already says all.
      std::optional<NotesAddress> in_comment = DialAddressIn(section.comment);
      std::optional<NotesAddress> own = DialAddressIn(address);
      if (address.empty() || (in_comment && own && AddressKey(*in_comment) == AddressKey(*own))) {
        notes = section.comment;
      } else {
        notes += " " + section.comment;
      }
    }
    // The address is never cut; the comment after it as far as the field goes.
    if (notes.size() > address.size()) {
      std::string kept = CutToField(kNotesField, notes, cut);
      if (cut && kept.size() >= address.size()) {
        Warn(section, "the comment is cut to what the notes' " +
                          std::to_string(FieldWidth(kNotesField)) + " characters hold");
        notes = kept;
      }
    }
    if (!StoreField(row.record, kNotesField, notes, section.line, error)) {
      return Next::kRefused;
    }
    return Next::kRow;
  }

  void Warn(const Section& section, const std::string& what) {
    warn_(section.line, "section [" + section.name + "]: " + what);
  }

  std::unique_ptr<InputBytes> input_;
  LineReader lines_;
  Charset charset_;
  ImportWarn warn_;
  std::optional<Section> current_;
};

}  // namespace

std::unique_ptr<RowSource> MakeSynctermSource(std::unique_ptr<InputBytes> input, Charset charset,
                                              const ImportWarn& warn) {
  return std::make_unique<SynctermSource>(std::move(input), charset, warn);
}

}  // namespace sysop
