/*
 * Joins bytes fed one at a time into whole keys and sorts each into one of two queues. Feed holds
 * an unfinished sequence in escape_, EndEscape turns it into a key or drops it, and Sort picks the
 * sysop or the ordinary queue. Either take first ends a held sequence, so even asking for a sysop
 * key closes the burst.
 */
#include "platform/keyboard.h"

#include "platform/key_map.h"

namespace platform {

std::string SpecialKey(int scan_code) {
  std::string key(1, '\0');
  key.push_back(static_cast<char>(scan_code));
  return key;
}

// Only keys sorted from now on are affected; those already queued stay where they are.
void KeyTrap::Arm(bool chat, bool kick_back, bool shell) {
  chat_ = chat;
  kick_back_ = kick_back;
  shell_ = shell;
}

void KeyTrap::Feed(const std::string& key) {
  if (!escape_.empty()) {
    if (key.size() == 1) {
      std::string longer = escape_ + key;
      switch (ProgressOfEscape(longer)) {
        case EscapeProgress::kOpen:
          escape_ = std::move(longer);
          return;
        case EscapeProgress::kComplete:
          escape_ = std::move(longer);
          EndEscape();
          return;
        case EscapeProgress::kBroken:
          // The new byte is no part of the held sequence: for ESC ESC, the first becomes a key
          // below and the second starts a new sequence.
          break;
      }
    }
    EndEscape();
  }
  if (key == "\x1b") {
    escape_ = key;
    return;
  }
  Sort(key);
}

void KeyTrap::EndEscape() {
  std::string bytes = std::move(escape_);
  // A moved-from string has no guaranteed content, and HasKey relies on escape_ being empty.
  escape_.clear();
  if (bytes == "\x1b") {
    keys_.push_back(bytes);
    return;
  }
  if (auto named = DecodeKeySequence(bytes)) {
    // Going through Sort lets an F7 that came as an escape sequence still be trapped.
    Sort(DoorKeyFor(*named));
  }
  // Any other sequence is a key the door has no use for; its bytes must not
  // reach input as an ESC and typed characters.
}

void KeyTrap::Sort(const std::string& key) {
  if (key.size() == 2 && key[0] == '\0') {
    int code = static_cast<unsigned char>(key[1]);
    if (code == scan::kF7 && chat_) {
      sysop_.push_back(SysopKey::kChat);
      return;
    }
    if (code == scan::kF10 && kick_back_) {
      sysop_.push_back(SysopKey::kKickBack);
      return;
    }
    if (code == scan::kAltD && shell_) {
      sysop_.push_back(SysopKey::kShell);
      return;
    }
  }
  if (!key.empty()) {
    keys_.push_back(key);
  }
}

std::string KeyTrap::TakeKey() {
  if (!escape_.empty()) {
    EndEscape();
  }
  if (keys_.empty()) {
    return {};
  }
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

SysopKey KeyTrap::TakeSysopKey() {
  if (!escape_.empty()) {
    EndEscape();
  }
  if (sysop_.empty()) {
    return SysopKey::kNone;
  }
  SysopKey key = sysop_.front();
  sysop_.pop_front();
  return key;
}

}  // namespace platform
