#include "platform/posix/terminal_ncurses.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_map.h"
#include "platform/posix/clock_posix.h"

namespace platform {
namespace {

// The code ncurses reports for any Alt-D sequence. Codes above KEY_MAX go to
// the terminal's extended keys first (Shift-Tab on the Linux console, say),
// so it is the first one the terminal leaves free.
int g_alt_d_code = KEY_MAX + 1;

int FreeKeyCode() {
  for (int code = KEY_MAX + 1;; ++code) {
    char* bound = keybound(code, 0);
    bool taken = bound != nullptr;
    std::free(bound);
    const char* name = keyname(code);
    if (!taken && (name == nullptr || std::string_view(name) == "UNKNOWN KEY")) {
      return code;
    }
  }
}

// Escape sequences arrive within this many milliseconds; a longer gap after
// ESC means the sysop pressed ESC on its own.
constexpr int kEscapeDelayMs = 25;

// The most codes one Pump takes, so a flood of input cannot hold it forever.
constexpr int kMaxCodesPerPump = 4096;

// The steady clock as the door's clock gives it (Clock::Monotonic).
std::chrono::milliseconds SteadyNow() {
  return SteadyMilliseconds();
}

// PC colour numbers 0-7 in curses' order of colours.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The terminal that is live, so exit and std::terminate can restore it.
NcursesTerminal* g_live = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

void RestoreAtExit() {
  if (g_live != nullptr) {
    g_live->Shutdown();
  }
}

[[noreturn]] void RestoreOnTerminate() {
  RestoreAtExit();
  if (g_previous_terminate != nullptr) {
    g_previous_terminate();
  }
  std::abort();
}

// The sysop's terminal as it was before the door, for a crash to put back.
termios g_found_termios{};
bool g_have_found_termios = false;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous_fatal[std::size(kFatalSignals)];

// A crash cannot run ncurses' own restore; this puts back what matters with
// async-signal-safe calls only, then hands the signal to whoever had it
// before (a sanitizer's report, or the default death).
void RestoreOnFatalSignal(int sig, siginfo_t* info, void*) {
  if (g_have_found_termios) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_found_termios);
  }
  static const char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l\r\n";
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) {
      ::sigaction(sig, &g_previous_fatal[i], nullptr);
    }
  }
  // A fault comes back by itself when the instruction runs again; a signal
  // that was sent has to be sent once more.
  if (info == nullptr || info->si_code <= 0) {
    ::raise(sig);
  }
}

void InstallRestoreHooks() {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  std::atexit(RestoreAtExit);
  g_previous_terminate = std::set_terminate(RestoreOnTerminate);
  struct sigaction fatal {};
  fatal.sa_sigaction = RestoreOnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_NODEFER;
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &fatal, &g_previous_fatal[i]);
  }
}

bool IsPlainLocale(const char* name) {
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// Wide characters need a multibyte character type. Only LC_CTYPE is taken from
// the environment: number formatting elsewhere in the door must stay "C".
void ChooseCharacterLocale() {
  if (!IsPlainLocale(std::setlocale(LC_CTYPE, nullptr))) {
    return;  // the program chose one already
  }
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (IsPlainLocale(chosen) && std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    // Nothing in the environment names a locale; terminals today speak UTF-8,
    // and without it no box or block character could be shown.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
      std::setlocale(LC_CTYPE, "C");
    }
  }
}

std::optional<LogicalKey> LogicalKeyForCode(int code) {
  if (code == g_alt_d_code) {
    return LogicalKey::kAltD;
  }
  if (code >= KEY_F(1) && code <= KEY_F(12)) {
    return FunctionKey(code - KEY_F0);
  }
  switch (code) {
    case KEY_UP:
      return LogicalKey::kUp;
    case KEY_DOWN:
      return LogicalKey::kDown;
    case KEY_LEFT:
      return LogicalKey::kLeft;
    case KEY_RIGHT:
      return LogicalKey::kRight;
    case KEY_HOME:
    case KEY_A1:  // the keypad's corners, on terminals that tell them apart
      return LogicalKey::kHome;
    case KEY_END:
    case KEY_C1:
      return LogicalKey::kEnd;
    case KEY_PPAGE:
    case KEY_A3:
      return LogicalKey::kPgUp;
    case KEY_NPAGE:
    case KEY_C3:
      return LogicalKey::kPgDn;
    case KEY_IC:
      return LogicalKey::kIns;
    case KEY_DC:
      return LogicalKey::kDel;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool NcursesTerminal::Available() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

NcursesTerminal::NcursesTerminal() {
  if (g_live != nullptr) {
    throw std::runtime_error("the local terminal is already in use");
  }
  ChooseCharacterLocale();
  g_have_found_termios = ::tcgetattr(STDIN_FILENO, &g_found_termios) == 0;
  term_ = newterm(nullptr, stdout, stdin);
  if (term_ == nullptr) {
    const char* type = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal type ") +
                             (type != nullptr ? type : "(unset)"));
  }
  set_term(term_);
  g_live = this;
  InstallRestoreHooks();

  raw();  // Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys for the door
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  g_alt_d_code = FreeKeyCode();
  for (std::string_view sequence : kAltDSequences) {
    define_key(std::string(sequence).c_str(), g_alt_d_code);
  }
  SetUpColors();
  // Until it has come back from its first endwin, ncurses writes out its
  // buffer at every cursor movement: a screen went out in a dozen writes
  // instead of one. The first Present brings it back.
  endwin();
  erase();
  Present();
}

NcursesTerminal::~NcursesTerminal() {
  Shutdown();
}

void NcursesTerminal::Shutdown() noexcept {
  if (term_ == nullptr) {
    return;
  }
  if (!suspended_) {
    // An end that did not pass through the door's exit (a damaged list file)
    // still shows its last screen.
    Present();
    endwin();
  }
  delscreen(term_);
  term_ = nullptr;
  suspended_ = false;
  if (g_live == this) {
    g_live = nullptr;
  }
}

void NcursesTerminal::SetUpColors() {
  levels_ = 0;
  if (!has_colors() || start_color() == ERR) {
    return;
  }
  if (COLORS >= 16 && COLOR_PAIRS >= 16 * 16) {
    levels_ = 16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    levels_ = 8;
  } else {
    return;
  }
  // Pair 0 is the terminal's own colours and cannot be redefined. With a pair
  // to spare it is left unused; otherwise it is declared white on black, which
  // is the pair PairFor gives number 0.
  pair_base_ = COLOR_PAIRS > levels_ * levels_ ? 1 : 0;
  if (pair_base_ == 0) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  }
  auto curses_color = [this](int pc) {
    short color = kCursesColor[pc & 7];
    return static_cast<short>(levels_ == 16 && (pc & 8) != 0 ? color + 8 : color);
  };
  for (int fg = 0; fg < levels_; ++fg) {
    for (int bg = 0; bg < levels_; ++bg) {
      short pair = PairFor(fg, bg);
      if (pair != 0) {
        init_pair(pair, curses_color(fg), curses_color(bg));
      }
    }
  }
}

short NcursesTerminal::PairFor(int fg, int bg) const {
  if (levels_ == 0) {
    return 0;
  }
  int mask = levels_ - 1;
  // Flipping the low bits of the foreground puts white on black at 0.
  int index = (bg & mask) * levels_ + ((fg & mask) ^ 7);
  return static_cast<short>(index + pair_base_);
}

unsigned NcursesTerminal::AttributesFor(int fg, int bg) const {
  attr_t attributes = A_NORMAL;
  if (levels_ < 16 && (fg & 8) != 0) {
    attributes |= A_BOLD;
  }
  if (levels_ == 0 && (bg & 7) != 0) {
    attributes |= A_REVERSE;
  }
  return static_cast<unsigned>(attributes);
}

void NcursesTerminal::Present() {
  if (term_ == nullptr || suspended_) {
    return;
  }
  // The model compares cursor and all; an unchanged one needs no refresh.
  if (shown_valid_ && shown_ == screen_) {
    return;
  }
  int rows = std::min(LINES, kScreenRows);
  int columns = std::min(COLS, kScreenColumns);
  // Only the cells that changed go to the window, a run of them at a time: a
  // screen drawn again the same (a menu shown once more) leaves ncurses
  // nothing to compare.
  cchar_t run[kScreenColumns];
  for (int row = 0; row < rows; ++row) {
    int column = 0;
    while (column < columns) {
      if (shown_valid_ && shown_.At(row + 1, column + 1) == screen_.At(row + 1, column + 1)) {
        ++column;
        continue;
      }
      int start = column;
      int length = 0;
      while (column < columns &&
             !(shown_valid_ && shown_.At(row + 1, column + 1) == screen_.At(row + 1, column + 1))) {
        const Cell& cell = screen_.At(row + 1, column + 1);
        wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
        setcchar(&run[length++], text, static_cast<attr_t>(AttributesFor(cell.fg, cell.bg)),
                 PairFor(cell.fg, cell.bg), nullptr);
        ++column;
      }
      // Puts the cells without moving the cursor on, so the bottom-right one
      // is no special case.
      mvadd_wchnstr(row, start, run, length);
    }
  }
  shown_ = screen_;
  shown_valid_ = true;
  int row = screen_.cursor_row() - 1;
  int column = screen_.cursor_column() - 1;
  bool fits = row < rows && column < columns;
  curs_set(screen_.cursor_visible() && fits ? 1 : 0);
  if (fits) {
    move(row, column);
  }
  refresh();
}

void NcursesTerminal::Suspend() {
  if (term_ == nullptr || suspended_) {
    return;
  }
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void NcursesTerminal::Resume() {
  if (term_ == nullptr || !suspended_) {
    return;
  }
  reset_prog_mode();
  suspended_ = false;
  clearok(curscr, TRUE);
  shown_valid_ = false;
  refresh();
  Present();
}

void NcursesTerminal::ArmSysopKeys(bool chat, bool kick_back, bool shell) {
  trap_.Arm(chat, kick_back, shell);
}

std::string NcursesTerminal::ReadKey() {
  Pump(SteadyNow());
  return trap_.TakeKey();
}

SysopKey NcursesTerminal::TakeSysopKey() {
  std::chrono::milliseconds now = SteadyNow();
  if (now - pumped_at_ >= NcursesTerminal::kSysopKeyLook) {
    Pump(now);
  }
  return trap_.TakeSysopKey();
}

SysopKey NcursesTerminal::TakeSysopKeyAt(SteadyReading& reading) {
  if (term_ != nullptr && !suspended_) {
    std::chrono::milliseconds now = reading.Now();
    if (now - pumped_at_ >= NcursesTerminal::kSysopKeyLook) {
      Pump(now);
    }
  }
  // Nearly every poll point finds nothing: no call into the trap for that.
  return trap_.HasSysopKey() ? trap_.TakeSysopKey() : SysopKey::kNone;
}

int NcursesTerminal::WaitHandle() const {
  return term_ != nullptr ? STDIN_FILENO : -1;
}

void NcursesTerminal::Pump(std::chrono::milliseconds now) {
  if (term_ == nullptr || suspended_) {
    return;
  }
  pumped_at_ = now;
  std::vector<int> codes;
  for (int i = 0; i < kMaxCodesPerPump; ++i) {
    int code = getch();
    if (code == ERR) {
      break;
    }
    codes.push_back(code);
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // ncurses matches the Alt sequences itself; this catches an ESC and its
    // letter that came apart in its input, e.g. when the table was not used.
    if (codes[i] == 27 && i + 1 < codes.size() && codes[i + 1] > 0 && codes[i + 1] < 256) {
      std::string pair = {'\x1b', static_cast<char>(codes[i + 1])};
      if (auto key = DecodeAltSequence(pair)) {
        trap_.Feed(DoorKeyFor(*key));
        ++i;
        continue;
      }
    }
    Translate(codes[i]);
  }
}

void NcursesTerminal::Translate(int code) {
  if (auto key = LogicalKeyForCode(code)) {
    trap_.Feed(DoorKeyFor(*key));
    return;
  }
  switch (code) {
    case KEY_BACKSPACE:
    case 127:  // what many terminals send for Backspace
      trap_.Feed("\b");
      return;
    case KEY_ENTER:
      trap_.Feed("\r");
      return;
    case KEY_RESIZE:
      erase();  // clears what lies outside the 80x25 corner
      shown_valid_ = false;
      Present();
      return;
    default:
      break;
  }
  if (code > 0 && code < 256) {
    trap_.Feed(std::string(1, static_cast<char>(code)));
  }
}

}  // namespace platform
