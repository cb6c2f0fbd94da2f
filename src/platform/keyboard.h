// The local keyboard. Keys are door keys: one byte for an ordinary key, or
// character 0 followed by the PC scan code for a special key.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace platform {

// PC scan codes of the special keys the door names.
namespace scan {
inline constexpr int kF1 = 59;  // F1-F10 are 59-68
inline constexpr int kF7 = 65;
inline constexpr int kF10 = 68;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPgUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPgDn = 81;
inline constexpr int kIns = 82;
inline constexpr int kDel = 83;
inline constexpr int kAltD = 32;  // the scan code of D, delivered with Alt held
}  // namespace scan

std::string SpecialKey(int scan_code);  // "\0" + scan code

enum class SysopKey { kNone, kChat, kKickBack, kShell };

// Splits a stream of door keys into ordinary keys and trapped sysop keys.
// Both the real keyboard and the fake feed it.
//
// A terminal's escape sequence can arrive a byte at a time. The keys fed
// between two takes are one burst (a terminal writes a key's sequence at
// once), and an ESC with the bytes after it in its burst is one key: a named
// key when the sequence is one the door knows, otherwise dropped whole. Only
// an ESC that nothing follows in its burst is the ESC key.
class KeyTrap {
 public:
  // Which sysop keys are trapped; an unarmed one reaches ordinary input.
  void Arm(bool chat, bool kick_back, bool shell);
  void Feed(const std::string& key);
  std::string TakeKey();    // "" when none is waiting
  SysopKey TakeSysopKey();  // kNone when none was pressed
  bool HasKey() const { return !keys_.empty() || !escape_.empty(); }
  bool HasSysopKey() const { return !sysop_.empty(); }

 private:
  // The sequence in escape_ is over: it becomes a key, or nothing.
  void EndEscape();
  // One whole key, to the sysop keys or the ordinary ones.
  void Sort(const std::string& key);

  bool chat_ = false, kick_back_ = false, shell_ = false;
  std::deque<std::string> keys_;
  std::deque<SysopKey> sysop_;
  // An escape sequence still arriving; empty when none.
  std::string escape_;
};

// The steady clock as the door reads it at one poll point: once at most,
// and only when asked.
class SteadyReading {
 public:
  virtual ~SteadyReading() = default;
  virtual std::chrono::milliseconds Now() = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual void ArmSysopKeys(bool chat, bool kick_back, bool shell) = 0;
  // One ordinary key, or "" when none is waiting. Never waits.
  virtual std::string ReadKey() = 0;
  // The oldest sysop-key press not yet reported, or kNone. Never waits; a
  // press is noticed within a few milliseconds of being made.
  virtual SysopKey TakeSysopKey() = 0;
  // The same at a poll point, with the door's reading of the steady clock
  // there (Clock::Monotonic): a keyboard that rations its looks at the
  // terminal goes by that instead of reading the time again. The clock is
  // read only if the keyboard asks.
  virtual SysopKey TakeSysopKeyAt(SteadyReading& now) {
    static_cast<void>(now);
    return TakeSysopKey();
  }
  // A descriptor that becomes readable when a key arrives, or -1.
  virtual int WaitHandle() const { return -1; }
  // True when a key or sysop key has been read from the terminal but not yet
  // taken: WaitHandle will not wake for it, so the door must not wait.
  virtual bool KeyWaiting() const { return false; }
};

}  // namespace platform
