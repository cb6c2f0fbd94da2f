#include "door/phase.h"

namespace door {

bool LetsThrough(CallPhase phase, CallEvent event) {
  using E = CallEvent;
  switch (phase) {
    case CallPhase::kMenuFlow:
      return true;
    // A sysop action keeps every check and every other key live; only its own
    // key is dropped while it runs.
    case CallPhase::kChatting:
      return event != E::kChatKey;
    case CallPhase::kInShell:
      return event != E::kShellKey;
    case CallPhase::kSendingBack:
      return event != E::kKickBackKey;
    // Logged first: no key, limit or carrier may turn it into another ending;
    // the line is still watched so that a dead one is given up, and the last
    // words still go out.
    case CallPhase::kFailurePath:
      return event == E::kCarrierWatch || event == E::kLastWords;
    case CallPhase::kExiting:
      return false;
  }
  return false;
}

bool CallState::Lets(CallEvent event) const {
  for (int i = 0; i < kCallPhaseCount; ++i) {
    auto phase = static_cast<CallPhase>(i);
    if (Running(phase) && !LetsThrough(phase, event)) {
      return false;
    }
  }
  return true;
}

CallPhase CallState::Enter(CallPhase phase) {
  CallPhase interrupted = phase_;
  if (!Running(phase)) {
    running_ = static_cast<std::uint8_t>(running_ | Bit(phase));
    phase_ = phase;
  }
  return interrupted;
}

void CallState::Leave(CallPhase phase, CallPhase interrupted) {
  running_ = static_cast<std::uint8_t>(running_ & ~Bit(phase));
  if (phase_ == phase) {
    phase_ = interrupted;
  }
}

}  // namespace door
