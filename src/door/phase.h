// How far a call has got, and what each stage of it lets happen. The menu's
// flow is interrupted by the sysop's actions, which nest (chat can drop to the
// shell and back, a kick-back can be chatted over); the failure path and the
// exit interrupt whatever runs and are never left. All the rules of which
// check, key or write may act at a given moment are in LetsThrough.
#pragma once

#include <cstdint>

namespace door {

enum class CallPhase : std::uint8_t {
  kMenuFlow,     // the application's own steps
  kChatting,     // F7
  kInShell,      // ALT-D
  kSendingBack,  // F10, until the goodbye is said
  kFailurePath,  // a failure is being shown and logged
  kExiting,      // everything is closing; nothing more may start
};
inline constexpr int kCallPhaseCount = 6;

// What may want to happen while a phase runs.
enum class CallEvent : std::uint8_t {
  kPollKeys,      // the sysop keys are looked at
  kChatKey,       // F7 starts chat
  kShellKey,      // ALT-D starts the shell
  kKickBackKey,   // F10 starts the kick-back
  kTimeWarning,   // the three-minute warning is given
  kTimeLimit,     // the time limit ends the call
  kCarrierWatch,  // the carrier and the hang-up request are looked at
  kCarrierLoss,   // a lost carrier ends the call (else it only gives the line up)
  kLineFailure,   // a failing line takes the failure path (else it only gives the line up)
  kLastWords,     // the exit writes out what is gathered for the caller
};
inline constexpr int kCallEventCount = 10;

// The table: whether `phase` on its own lets `event` through.
bool LetsThrough(CallPhase phase, CallEvent event);

// The phases of one call. Each runs at most once at a time, so the phases in
// force are a set, and the current one is the last entered that still runs.
class CallState {
 public:
  CallPhase phase() const { return phase_; }
  bool Running(CallPhase phase) const { return (running_ & Bit(phase)) != 0; }
  // True when the current phase and every phase it interrupted let it through.
  bool Lets(CallEvent event) const { return (lets_ & (1u << static_cast<unsigned>(event))) != 0; }
  // Enters `phase` over the current one and returns the one it interrupted.
  // Entering a phase that already runs changes nothing.
  CallPhase Enter(CallPhase phase);
  // Leaves an action (chat, shell) entered over `interrupted`. When a later
  // phase (the failure path, the exit) came in meanwhile, that stays current.
  void Leave(CallPhase phase, CallPhase interrupted);

 private:
  static constexpr std::uint8_t Bit(CallPhase phase) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(phase));
  }
  void Recount();
  CallPhase phase_ = CallPhase::kMenuFlow;
  std::uint8_t running_ = Bit(CallPhase::kMenuFlow);
  // The events every running phase lets through, one bit each: asked at
  // every poll point, worked out only when a phase begins or ends.
  std::uint16_t lets_ = 0xffff;
};

// Runs an action (chat, the shell) as a phase of its own for as long as it
// lives, the unwinding of a failure or an exit included.
class PhaseScope {
 public:
  PhaseScope(CallState& state, CallPhase phase)
      : state_(state),
        phase_(phase),
        entered_(!state.Running(phase)),
        interrupted_(state.Enter(phase)) {}
  ~PhaseScope() {
    if (entered_) {
      state_.Leave(phase_, interrupted_);
    }
  }
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  CallState& state_;
  CallPhase phase_;
  bool entered_;
  CallPhase interrupted_;
};

// What the door knows of the caller's line between two looks at it.
enum class LineState : std::uint8_t {
  kUnasked,      // a wait or a write (where a hang-up shows) came since the last look
  kCarrierSeen,  // the carrier was there, and nothing has happened since
  kGivenUp,      // it failed or hung up on the failure path: nothing more is sent
};

}  // namespace door
