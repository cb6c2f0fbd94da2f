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

void CallState::Recount() {
  lets_ = 0;
  for (int e = 0; e < kCallEventCount; ++e) {
    bool all = true;
    for (int p = 0; p < kCallPhaseCount; ++p) {
      auto phase = static_cast<CallPhase>(p);
      all = all && (!Running(phase) || LetsThrough(phase, static_cast<CallEvent>(e)));
    }
    if (all) {
      lets_ = static_cast<std::uint16_t>(lets_ | (1u << static_cast<unsigned>(e)));
    }
  }
}

CallPhase CallState::Enter(CallPhase phase) {
  CallPhase interrupted = phase_;
  if (!Running(phase)) {
    running_ = static_cast<std::uint8_t>(running_ | Bit(phase));
    phase_ = phase;
    Recount();
  }
  return interrupted;
}

void CallState::Leave(CallPhase phase, CallPhase interrupted) {
  running_ = static_cast<std::uint8_t>(running_ & ~Bit(phase));
  if (phase_ == phase) {
    phase_ = interrupted;
  }
  Recount();
}

}  // namespace door
