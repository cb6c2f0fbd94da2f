#include "door/phase.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <stdexcept>

namespace door {
namespace {

using E = CallEvent;
using P = CallPhase;

std::set<E> AllEvents() {
  std::set<E> all;
  for (int i = 0; i < kCallEventCount; ++i) {
    all.insert(static_cast<E>(i));
  }
  return all;
}

std::set<E> AllBut(std::initializer_list<E> left_out) {
  std::set<E> events = AllEvents();
  for (E e : left_out) {
    events.erase(e);
  }
  return events;
}

// The phases entered one after another from the menu's flow, and the events
// the call then lets through.
struct Row {
  const char* name;
  std::initializer_list<P> entered;
  P current;
  std::set<E> lets;
};

TEST(CallPhaseTest, WhatEachPhaseLetsThrough) {
  const Row rows[] = {
      {.name = "menu flow", .entered = {}, .current = P::kMenuFlow, .lets = AllEvents()},
      {.name = "chatting",
       .entered = {P::kChatting},
       .current = P::kChatting,
       .lets = AllBut({E::kChatKey})},
      {.name = "in the shell",
       .entered = {P::kInShell},
       .current = P::kInShell,
       .lets = AllBut({E::kShellKey})},
      {.name = "sending back",
       .entered = {P::kSendingBack},
       .current = P::kSendingBack,
       .lets = AllBut({E::kKickBackKey})},
      {.name = "failure path",
       .entered = {P::kFailurePath},
       .current = P::kFailurePath,
       .lets = {E::kCarrierWatch, E::kLastWords}},
      {.name = "exiting", .entered = {P::kExiting}, .current = P::kExiting, .lets = {}},
      // Nested: an interrupted phase keeps its own rule.
      {.name = "shell over chat",
       .entered = {P::kChatting, P::kInShell},
       .current = P::kInShell,
       .lets = AllBut({E::kChatKey, E::kShellKey})},
      {.name = "chat over shell",
       .entered = {P::kInShell, P::kChatting},
       .current = P::kChatting,
       .lets = AllBut({E::kChatKey, E::kShellKey})},
      {.name = "chat over kick-back",
       .entered = {P::kSendingBack, P::kChatting},
       .current = P::kChatting,
       .lets = AllBut({E::kChatKey, E::kKickBackKey})},
      {.name = "failure path in chat",
       .entered = {P::kChatting, P::kFailurePath},
       .current = P::kFailurePath,
       .lets = {E::kCarrierWatch, E::kLastWords}},
      {.name = "exit after a failure",
       .entered = {P::kFailurePath, P::kExiting},
       .current = P::kExiting,
       .lets = {}},
  };
  for (const Row& row : rows) {
    CallState state;
    for (P p : row.entered) {
      state.Enter(p);
    }
    EXPECT_EQ(state.phase(), row.current) << row.name;
    for (E e : AllEvents()) {
      EXPECT_EQ(state.Lets(e), row.lets.count(e) == 1)
          << row.name << ", event " << static_cast<int>(e);
    }
  }
}

// Leaving an action goes back to what it interrupted; the failure path and
// the exit, once entered, stay current whatever is left after them.
TEST(CallPhaseTest, LeavingGoesBackUnlessTheCallIsEnding) {
  CallState state;
  {
    PhaseScope chat(state, P::kChatting);
    {
      PhaseScope shell(state, P::kInShell);
      EXPECT_EQ(state.phase(), P::kInShell);
      // A second entry of a running phase changes nothing, and its leaving
      // leaves the first one in force.
      { PhaseScope again(state, P::kInShell); }
      EXPECT_TRUE(state.Running(P::kInShell));
    }
    EXPECT_EQ(state.phase(), P::kChatting);
    EXPECT_FALSE(state.Running(P::kInShell));
  }
  EXPECT_EQ(state.phase(), P::kMenuFlow);
  EXPECT_TRUE(state.Lets(E::kChatKey));

  try {
    PhaseScope chat(state, P::kChatting);
    state.Enter(P::kExiting);
    throw std::runtime_error("the exit unwinds");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(state.phase(), P::kExiting);
  EXPECT_FALSE(state.Running(P::kChatting));
  EXPECT_FALSE(state.Lets(E::kCarrierWatch));
}

}  // namespace
}  // namespace door
