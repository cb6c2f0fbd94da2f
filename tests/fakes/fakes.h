// In-memory stand-ins for the machine: a settable clock, a scripted caller
// line, a scripted keyboard, a cell-buffer console, files in a map, a
// recording shell, and a hang-up switch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/caller_line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/waiter.h"

namespace fakes {

// A steady clock in milliseconds, and a wall clock that shows it as a time
// of day unless it was stepped; waits advance both. A wait lasts until its
// time-out or until a wake source (the keyboard's and the line's scripts)
// has something, whichever is first; a wait that nothing could end throws.
class FakeClock : public platform::Clock, public platform::Waiter {
 public:
  FakeClock() { Set("12:00:00"); }
  // Time passes until the wall clock next shows hh:mm:ss.
  void Set(const std::string& hh_mm_ss);
  // The wall clock is put to hh:mm:ss with no time passing: a clock step.
  void StepWallClock(const std::string& hh_mm_ss);
  void Advance(double seconds) { now_ms_ += static_cast<long long>(seconds * 1000); }
  // Steady time; starts at 12:00:00 of the first day.
  long long now_ms() const { return now_ms_; }
  std::chrono::milliseconds Monotonic() override {
    ++reads_;
    return std::chrono::milliseconds(now_ms_);
  }
  // Readings of the time (Monotonic and TimeText) so far.
  int reads() const { return reads_; }
  void set_date(std::string date) { date_ = std::move(date); }
  int waits() const { return waits_; }
  // The time-out the last wait was given (platform::kNoTimeout: none).
  std::chrono::milliseconds last_timeout() const { return last_timeout_; }
  // Called after every wait, with the new time; lets a test act mid-wait.
  // While it is set a wait lasts at most kHookStepMs, so that the door
  // looks at whatever the hook changed.
  std::function<void()> on_wait;
  static constexpr long long kHookStepMs = 50;

  // When the source next has something for the door (steady ms, now or
  // earlier when it has it already), or nullopt when nothing is coming.
  using WakeSource = std::function<std::optional<long long>()>;
  int AddWakeSource(WakeSource source);
  void RemoveWakeSource(int id);

  std::string TimeText() override;
  std::string DateText() override { return date_; }
  // The wall clock in UTC, the first day being 2026-12-22; not counted in
  // reads().
  std::int64_t UtcSeconds() override;
  void WaitForInput(std::span<const int> handles, std::chrono::milliseconds timeout) override;

 private:
  long long WallMs() const;
  long long now_ms_ = 0;
  long long wall_offset_ms_ = 0;
  std::string date_ = "12-22-2026";
  int waits_ = 0;
  int reads_ = 0;
  std::chrono::milliseconds last_timeout_{0};
  std::map<int, WakeSource> wake_sources_;
  int next_source_id_ = 0;
};

class FakeConsole : public platform::Console {
 public:
  platform::ScreenBuffer& screen() override { return screen_; }
  void Present() override {
    ++presents;
    shown = screen_;
  }
  void Suspend() override { events.push_back("suspend"); }
  void Resume() override { events.push_back("resume"); }
  bool Headless() const override { return headless; }
  void Release() override {
    headless = true;
    released = true;
  }
  bool released = false;
  int presents = 0;
  // The model as the last Present showed it.
  platform::ScreenBuffer shown;
  bool headless = false;
  std::vector<std::string> events;

 private:
  platform::ScreenBuffer screen_;
};

// Keys become available when the clock reaches their time.
class FakeKeyboard : public platform::Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock);
  ~FakeKeyboard() override;
  FakeKeyboard(const FakeKeyboard&) = delete;
  FakeKeyboard& operator=(const FakeKeyboard&) = delete;
  // Each byte of `text` is one key.
  void Type(const std::string& text, double at_seconds_from_now = 0);
  void Press(const std::string& key, double at_seconds_from_now = 0);

  void ArmSysopKeys(bool chat, bool kick_back, bool shell) override;
  std::string ReadKey() override;
  platform::SysopKey TakeSysopKey() override;
  platform::SysopKey TakeSysopKeyAt(platform::SteadyReading& now) override {
    looked_at.push_back(now.Now().count());
    return TakeSysopKey();
  }
  // The steady time each poll point gave TakeSysopKeyAt, read as a terminal
  // that rations its looks reads it.
  std::vector<long long> looked_at;
  bool KeyWaiting() const override { return trap_.HasKey() || trap_.HasSysopKey(); }

 private:
  void Deliver();
  FakeClock& clock_;
  std::multimap<long long, std::string> script_;
  platform::KeyTrap trap_;
  int wake_id_ = -1;
};

// The caller's end of the line: what the door sent, and what the caller types.
// Sent() holds every byte as it is sent; the bytes count as written to the
// caller once a Flush has passed them (what a gathering line does).
class ScriptedLine : public platform::CallerLine {
 public:
  explicit ScriptedLine(FakeClock& clock);
  ~ScriptedLine() override;
  ScriptedLine(const ScriptedLine&) = delete;
  ScriptedLine& operator=(const ScriptedLine&) = delete;
  void Type(const std::string& bytes, double at_seconds_from_now = 0);
  void HangUp() { carrier_ = false; }
  // The caller hangs up when the clock has gone this far on.
  void HangUp(double at_seconds_from_now);
  // Carrier back, DTR low, nothing sent: a fresh call on the same line.
  void Reconnect() {
    carrier_ = true;
    hang_up_at_.reset();
    dtr_raised_ = false;
    sent_.clear();
    flushed_ = 0;
  }
  const std::string& Sent() const { return sent_; }
  void ClearSent() {
    sent_.clear();
    flushed_ = 0;
  }
  // Sent bytes no Flush has passed yet.
  std::string Unflushed() const { return sent_.substr(flushed_); }
  // Send calls; Flush calls that had bytes to write, as a gathering line
  // makes one write of each.
  int sends() const { return sends_; }
  int writes() const { return writes_; }
  // A line with modem lines: losing the carrier wakes no wait, so the door
  // must come back to look at it (CarrierWatchInterval).
  bool modem_lines = false;
  const std::string& settings() const { return settings_; }
  bool dtr_raised() const { return dtr_raised_; }
  int closes() const { return closes_; }
  // Makes Open throw this failure number, or Send throw 57.
  int fail_open = 0;
  bool fail_send = false;

  void Open(std::string_view settings) override;
  // Opens as a port does; settings() then reads "stdio" or "socket N".
  void OpenInherited(platform::LineKind kind, int handle) override;
  bool IsOpen() const override { return open_; }
  void Send(std::string_view bytes) override;
  void Flush() override;
  int Waiting() override;
  unsigned char ReadChar() override;
  bool CarrierDetect() override { return Carrier(); }
  std::chrono::milliseconds CarrierWatchInterval() const override;
  void RaiseDtr() override { dtr_raised_ = true; }
  void Close() override;

 private:
  bool Carrier() const;
  FakeClock& clock_;
  std::multimap<long long, std::string> script_;
  std::string inbox_;
  std::string sent_;
  std::size_t flushed_ = 0;
  int sends_ = 0;
  int writes_ = 0;
  std::string settings_;
  bool open_ = false;
  bool carrier_ = true;
  std::optional<long long> hang_up_at_;
  bool dtr_raised_ = false;
  int closes_ = 0;
  int wake_id_ = -1;
};

// Files in a map. Each open record file holds its lock as a process of its
// own would (the nodes of a test share one MemFiles): a lock that another
// open file's lock stands against would wait for ever in a test without
// threads, so asking for one throws std::logic_error instead. Nothing here
// needs the disk, so a sync is only counted.
class MemFiles : public platform::Files {
 public:
  std::map<std::string, std::string> files;
  // A path mapped to a failure number makes every operation on it fail.
  std::map<std::string, int> fail;
  // Writing (a record, a replacement's bytes or commit, a kept copy) fails
  // with this number once the path is open: a full disk, an I/O error.
  std::map<std::string, int> fail_write;
  // Every lock taken on a record file: "shared", "exclusive", "none", and
  // the path of each.
  std::vector<std::string> locks;
  std::vector<std::string> lock_paths;
  // How many lock waits a signal cuts short before one succeeds. A record
  // file's every Lock counts as a wait; AppendLocked waits only when a lock
  // stands against it, and then appends all the same.
  int lock_interruptions = 0;
  // Replacement files created and not yet committed or dropped.
  int open_replacements = 0;
  // A full disk: a record file at this path cannot grow past this many
  // bytes; a write that would gets its first part in, then fails (61).
  std::map<std::string, std::size_t> room;
  // Waits for the disk (Sync, a commit, a new file, a kept copy), per path;
  // a path in fail_sync fails a record file's Sync with its number (the
  // disk reporting an error late).
  std::map<std::string, int> syncs;
  // Record files' WriteBack calls by path; fail_sync fails them too.
  std::map<std::string, int> write_backs;
  std::map<std::string, int> write_backs_started;
  std::map<std::string, int> fail_sync;
  // Cutting a record file at this path back fails with this number.
  std::map<std::string, int> fail_truncate;
  // Bumped each time a replacement or a kept copy is renamed over the path:
  // a record file opened before it is Replaced().
  std::map<std::string, int> generation;
  // Paths that hold a symbolic link: opened only where links are followed
  // (as the file in `files` at the same path; a link with no file there
  // leads nowhere). A link's file stands at its own path, so RealPath gives
  // every path back as it is.
  std::map<std::string, bool> links;

  std::string ReadFile(const std::string& path, std::size_t limit) override;
  void WriteFile(const std::string& path, const std::string& bytes) override;
  void AppendFile(const std::string& path, const std::string& bytes) override;
  void AppendLocked(const std::string& path, const std::string& bytes) override;
  std::unique_ptr<platform::RecordFile> OpenRecordFile(const std::string& path) override;
  std::unique_ptr<platform::RecordFile> OpenRecordFileWith(const std::string& path,
                                                           platform::OpenOptions options) override;
  bool CreateNewFile(const std::string& path, const std::string& bytes) override;
  void KeepCopy(const std::string& path, const std::string& copy) override;
  std::string RealPath(const std::string& path) override { return path; }
  void RemoveFile(const std::string& path) override;
  std::unique_ptr<platform::ReplacementFile> CreateReplacement(const std::string& path) override;
  // A folder is every path up to its last '/' ("" for names without one); a
  // folder mapped in `fail` (with its '/') cannot be read.
  std::optional<std::string> FindCaseInsensitive(const std::string& path) override;

  // The open record files on `path` that hold a lock now.
  int LocksHeld(const std::string& path) const;
  // The lock model, for the record files: `holder` comes to hold `kind` on
  // `path` (kNone: nothing). Throws std::logic_error when another holder's
  // lock stands against it.
  void SetLock(const std::string& path, const void* holder, platform::FileLock kind);
  // What a record file holds on `path` let go, as closing it does.
  void ReleaseLock(const std::string& path, const void* holder) noexcept;

  void Check(const std::string& path) const;
  void CheckWrite(const std::string& path) const;
  // Check, and Failure 75 for a link to no file: an append creates no file
  // through it.
  void CheckAppend(const std::string& path) const;

 private:
  // Whether another holder's lock on `path` stands against `holder` taking
  // `kind`: any lock against an exclusive one, an exclusive against a shared.
  bool LockedAgainst(const std::string& path, const void* holder, platform::FileLock kind) const;
  std::map<std::string, std::map<const void*, platform::FileLock>> held_;
};

class FakeShell : public platform::Shell {
 public:
  void RunInteractive(std::string_view banner) override;
  int runs = 0;
  std::string banner;
  int fail_with = 0;
};

class FakeSignals : public platform::Signals {
 public:
  bool HangupRequested() override { return hangup; }
  bool hangup = false;
};

}  // namespace fakes
