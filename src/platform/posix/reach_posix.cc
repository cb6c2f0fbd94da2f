/*
 * Tries a list of TCP targets from a pool of threads and hands each outcome to a callback on the
 * calling thread. A worker takes the next target, looks its name up, connects to its addresses in
 * turn and waits for a first byte, all against one deadline set when that target is begun.
 * Outcomes pass through a queue under a mutex, so they are reported in the order they finish, with
 * the target's index to tell them apart.
 */
#include "platform/posix/reach_posix.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

// A lookup that may outlive the wait for it: whoever finishes last frees it.
struct Lookup {
  // Guards the three results below. They are written once, before `done` is seen as true, so a
  // waiter that saw it may read them afterwards without the lock.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int error = 0;
  addrinfo* addresses = nullptr;
  ~Lookup() {
    if (addresses != nullptr) {
      ::freeaddrinfo(addresses);
    }
  }
};

// Runs getaddrinfo, which takes no time limit, on a detached thread and waits for it only until
// `deadline`. Null means the time ran out; a failed lookup comes back with `error` set.
std::shared_ptr<Lookup> Resolve(const ReachTarget& target, Steady::time_point deadline) {
  auto lookup = std::make_shared<Lookup>();
  // Host and port are copied and the Lookup is shared, since this thread may still be running
  // after the caller has returned.
  std::thread([lookup, host = target.host, port = target.port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    std::lock_guard<std::mutex> hold(lookup->mutex);
    lookup->error = error;
    lookup->addresses = error == 0 ? found : nullptr;
    lookup->done = true;
    lookup->finished.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(lookup->mutex);
  if (!lookup->finished.wait_until(hold, deadline, [&] { return lookup->done; })) {
    return nullptr;
  }
  return lookup;
}

int MsLeft(Steady::time_point deadline) {
  // Rounded up so that 0.4 ms left polls for 1 ms, not 0. A passed deadline gives 0, because a
  // negative timeout would make poll wait forever.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits for `events` on `fd` until the deadline; false when it passed.
bool WaitFor(int fd, short events, Steady::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, MsLeft(deadline));
    // An error or hang-up also counts as ready, so callers ask the socket what happened.
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || (errno != EINTR) || Steady::now() >= deadline) {
      return false;
    }
  }
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One address: kAnswered or kSilent once connected, else why not.
Reached TryAddress(const addrinfo& address, Steady::time_point deadline) {
  // Non-blocking, so connect returns at once and the deadline governs the wait.
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
  if (socket.get() < 0) {
    return {Reach::kTimedOut, {}};
  }
  const Steady::time_point start = Steady::now();
  if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno == ECONNREFUSED) {
      return {Reach::kRefused, {}};
    }
    // After either error the connection attempt goes on in the background, to be waited for below.
    if (errno != EINPROGRESS && errno != EINTR) {
      return {Reach::kTimedOut, {}};
    }
    if (!WaitFor(socket.get(), POLLOUT, deadline)) {
      return {Reach::kTimedOut, {}};
    }
    // A socket turns writable when connecting fails too; SO_ERROR tells which it was.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      error = errno;
    }
    if (error == ECONNREFUSED) {
      return {Reach::kRefused, {}};
    }
    if (error != 0) {
      return {Reach::kTimedOut, {}};
    }
  }
  if (!WaitFor(socket.get(), POLLIN, deadline)) {
    return {Reach::kSilent, {}};
  }
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::recv(socket.get(), &byte, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got != 1) {
    return {Reach::kSilent, {}};  // hung up, or reset, before a byte came
  }
  // The time runs from the start of connect to the first byte, without the lookup.
  return {Reach::kAnswered,
          std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start)};
}

Reached ReachOne(const ReachTarget& target, std::chrono::milliseconds timeout) {
  const Steady::time_point deadline = Steady::now() + timeout;
  std::shared_ptr<Lookup> lookup = Resolve(target, deadline);
  if (!lookup || lookup->error != 0 || lookup->addresses == nullptr) {
    return {Reach::kUnresolved, {}};
  }
  // Refused only when every address refused; a connection that stands wins.
  Reached worst{Reach::kRefused, {}};
  for (const addrinfo* address = lookup->addresses; address != nullptr;
       address = address->ai_next) {
    if (Steady::now() >= deadline) {
      return {Reach::kTimedOut, {}};
    }
    Reached reached = TryAddress(*address, deadline);
    if (reached.result == Reach::kAnswered || reached.result == Reach::kSilent) {
      return reached;
    }
    // One timeout outweighs refusals: refused, timed out, refused gives kTimedOut.
    if (reached.result == Reach::kTimedOut) {
      worst = reached;
    }
  }
  return worst;
}

}  // namespace

void PosixReacher::ReachAll(const std::vector<ReachTarget>& targets,
                            std::chrono::milliseconds timeout, int jobs,
                            const std::function<void(std::size_t, const Reached&)>& done) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<std::size_t, Reached>> results;
  auto work = [&] {
    // The atomic increment gives an index to one worker only.
    for (std::size_t i = next++; i < targets.size(); i = next++) {
      Reached reached = ReachOne(targets[i], timeout);
      std::lock_guard<std::mutex> hold(mutex);
      results.emplace_back(i, reached);
      ready.notify_one();
    }
  };
  // Zero or negative `jobs` counts as one; 8 jobs for 3 targets start 3 threads, and no targets
  // start none.
  std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), targets.size());
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back(work);
  }
  // What `done` throws waits until every worker is joined.
  std::exception_ptr thrown;
  // Every target yields one result, so counting them ends the loop.
  for (std::size_t reported = 0; reported < targets.size(); ++reported) {
    std::pair<std::size_t, Reached> result;
    {
      std::unique_lock<std::mutex> hold(mutex);
      ready.wait(hold, [&] { return !results.empty(); });
      result = results.front();
      results.pop_front();
    }
    // Called with the mutex released, so a slow callback does not keep workers from queueing
    // results.
    try {
      done(result.first, result.second);
    } catch (...) {
      // No worker takes another target; those under way end within the
      // time allowed.
      thrown = std::current_exception();
      next = targets.size();
      break;
    }
  }
  // The workers use this function's locals by reference, so they must end before it returns or
  // throws.
  for (std::thread& worker : workers) {
    worker.join();
  }
  if (thrown) {
    std::rethrow_exception(thrown);
  }
}

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

}  // namespace platform
