// Reaching the telnet address of a listed board over the network: a TCP
// connection and a wait for the board's first byte, nothing sent. Only the
// sysop's verify uses it, and only when asked.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class Reach {
  kAnswered,    // connected, and a byte arrived
  kSilent,      // connected, and nothing arrived (or the board hung up first)
  kRefused,     // every address refused the connection
  kTimedOut,    // no connection within the time allowed
  kUnresolved,  // the name did not resolve, or not within the time allowed
};

struct ReachTarget {
  std::string host;
  std::string port;
};

struct Reached {
  Reach result = Reach::kTimedOut;
  // From the start of the connection to the first byte, when it answered.
  std::chrono::milliseconds round_trip{0};
};

class Reacher {
 public:
  virtual ~Reacher() = default;
  // Tries every target: resolves its host to IPv4 and IPv6 addresses, opens
  // a TCP connection to each in turn until one stands, and waits for its
  // first byte, all within `timeout` of the target's start; then closes the
  // connection, having sent nothing. Up to `jobs` targets at once. `done`
  // is called on the calling thread with the target's index as each one
  // ends, in whatever order they end; returns once all have.
  virtual void ReachAll(const std::vector<ReachTarget>& targets, std::chrono::milliseconds timeout,
                        int jobs, const std::function<void(std::size_t, const Reached&)>& done) = 0;
};

}  // namespace platform
