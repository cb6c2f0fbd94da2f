/*
 * Simulates the machine under the door with a clock that moves when a wait or a test moves it, so
 * hours of a call pass at once. Scripted keys and line bytes carry the moment they are due. The
 * keyboard and the line report their next moment to the clock as wake sources, a wait jumps to the
 * earliest, and the next read or poll collects what has come due. Files live in maps that the open
 * handles share, with locks, faults and counters kept by path. Injected faults are thrown as
 * platform::Failure, waits that could not end as std::logic_error.
 */
#include "fakes/fakes.h"

#include <algorithm>
#include <stdexcept>

#include "platform/caller_line.h"
#include "platform/serial.h"

namespace fakes {

namespace {

// Turns a delay in seconds from the clock's present moment into an absolute one: 1.5 at 2000 ms
// gives 3500. Later moves of the clock do not shift it.
long long At(const FakeClock& clock, double seconds) {
  return clock.now_ms() + static_cast<long long>(seconds * 1000);
}

std::string Two(long long n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

constexpr long long kDayMs = 86400 * 1000LL;

// Reads HH:MM:SS by fixed positions, so both digits of each part must be there: "01:02:03" gives
// 3723000.
long long ClockMs(const std::string& t) {
  return (std::stoll(t.substr(0, 2)) * 3600 + std::stoll(t.substr(3, 2)) * 60 +
          std::stoll(t.substr(6, 2))) *
         1000;
}

}  // namespace

// The offset may be negative after a step back, and % keeps the sign, so a day is added before the
// second %: -1000 becomes 86399000, which is 23:59:59.
long long FakeClock::WallMs() const {
  return ((now_ms_ + wall_offset_ms_) % kDayMs + kDayMs) % kDayMs;
}

// Moves forward to the next time the wall clock shows `t`, past midnight if need be: from
// 23:59:50, "00:00:10" is 20 seconds on. Scripted input due in between comes due.
void FakeClock::Set(const std::string& t) {
  now_ms_ += ((ClockMs(t) - WallMs()) % kDayMs + kDayMs) % kDayMs;
}

// Changes the offset and leaves now_ms_ alone, so the displayed time jumps, forward or back, while
// time-outs and scripted moments stay where they were.
void FakeClock::StepWallClock(const std::string& t) {
  wall_offset_ms_ += ClockMs(t) - WallMs();
}

std::string FakeClock::TimeText() {
  ++reads_;
  long long s = WallMs() / 1000;
  return Two(s / 3600) + ":" + Two(s / 60 % 60) + ":" + Two(s % 60);
}

// Unlike WallMs this does not wrap at midnight, so the date moves on when a call runs into the
// next day.
std::int64_t FakeClock::UtcSeconds() {
  constexpr std::int64_t kFirstDay = 1797897600;  // 2026-12-22T00:00:00Z
  return kFirstDay + (now_ms_ + wall_offset_ms_) / 1000;
}

int FakeClock::AddWakeSource(WakeSource source) {
  wake_sources_.emplace(next_source_id_, std::move(source));
  return next_source_id_++;
}

void FakeClock::RemoveWakeSource(int id) {
  wake_sources_.erase(id);
}

// Takes the earliest of the time-out, the sources' moments and the hook's step, and jumps there
// without sleeping. At 5000 ms with a time-out of 1000 and a key due at 5300, the clock moves to
// 5300. No key or byte is handed over here; the waiter has to ask for it afterwards.
void FakeClock::WaitForInput(std::span<const int>, std::chrono::milliseconds timeout) {
  ++waits_;
  last_timeout_ = timeout;
  std::optional<long long> end;
  if (timeout != platform::kNoTimeout) {
    end = now_ms_ + std::max<long long>(timeout.count(), 0);
  }
  for (const auto& [id, source] : wake_sources_) {
    if (std::optional<long long> at = source()) {
      end = std::min(end.value_or(*at), std::max(*at, now_ms_));
    }
  }
  // With a hook set, a wait is cut into short steps so the hook can act in between. The wait may
  // therefore return with no input and its time-out not yet reached.
  if (on_wait) {
    end = std::min(end.value_or(now_ms_ + kHookStepMs), now_ms_ + kHookStepMs);
  }
  if (!end) {
    throw std::logic_error("a wait nothing can end: no time-out, key, byte or hang-up to come");
  }
  // A source whose moment has passed can leave `end` behind the clock when there was no time-out;
  // the larger of the two keeps time from running backward.
  now_ms_ = std::max(now_ms_, *end);
  if (on_wait) {
    on_wait();
  }
}

FakeKeyboard::FakeKeyboard(FakeClock& clock) : clock_(clock) {
  // The source captures `this`, so the destructor must take it out again, and the clock has to
  // outlive the keyboard. Keys already in the trap end a wait at once; otherwise the first
  // scripted key sets the moment.
  wake_id_ = clock_.AddWakeSource([this]() -> std::optional<long long> {
    if (trap_.HasKey() || trap_.HasSysopKey()) {
      return clock_.now_ms();
    }
    if (script_.empty()) {
      return std::nullopt;
    }
    return script_.begin()->first;
  });
}

FakeKeyboard::~FakeKeyboard() {
  clock_.RemoveWakeSource(wake_id_);
}

void FakeKeyboard::Type(const std::string& text, double at) {
  for (char c : text) {
    script_.emplace(At(clock_, at), std::string(1, c));
  }
}

void FakeKeyboard::Press(const std::string& key, double at) {
  script_.emplace(At(clock_, at), key);
}

void FakeKeyboard::ArmSysopKeys(bool chat, bool kick_back, bool shell) {
  trap_.Arm(chat, kick_back, shell);
}

// Feeds the keys that have come due to the trap, which sorts the sysop's keys from the ordinary
// ones. ReadKey and TakeSysopKey both run it first, so either may be called first without missing
// a key.
void FakeKeyboard::Deliver() {
  while (!script_.empty() && script_.begin()->first <= clock_.now_ms()) {
    trap_.Feed(script_.begin()->second);
    script_.erase(script_.begin());
  }
}

std::string FakeKeyboard::ReadKey() {
  Deliver();
  return trap_.TakeKey();
}

platform::SysopKey FakeKeyboard::TakeSysopKey() {
  Deliver();
  return trap_.TakeSysopKey();
}

ScriptedLine::ScriptedLine(FakeClock& clock) : clock_(clock) {
  wake_id_ = clock_.AddWakeSource([this]() -> std::optional<long long> {
    if (!open_) {
      return std::nullopt;
    }
    std::optional<long long> at;
    // A hang-up wakes a wait, but not on a line whose carrier is a register.
    if (!modem_lines) {
      if (!carrier_) {
        return clock_.now_ms();
      }
      at = hang_up_at_;
    }
    if (!inbox_.empty()) {
      return clock_.now_ms();
    }
    if (!script_.empty()) {
      // The earlier of the hang-up and the next scripted bytes: a hang-up at 4000 and bytes at
      // 3000 give 3000.
      at = std::min(at.value_or(script_.begin()->first), script_.begin()->first);
    }
    return at;
  });
}

ScriptedLine::~ScriptedLine() {
  clock_.RemoveWakeSource(wake_id_);
}

void ScriptedLine::Type(const std::string& bytes, double at) {
  script_.emplace(At(clock_, at), bytes);
}

void ScriptedLine::HangUp(double at) {
  hang_up_at_ = At(clock_, at);
}

// The carrier is gone from the very millisecond of the hang-up, not the one after.
bool ScriptedLine::Carrier() const {
  return carrier_ && !(hang_up_at_ && clock_.now_ms() >= *hang_up_at_);
}

// With modem_lines set a hang-up does not wake a wait, so the waiter has to look at the carrier at
// this interval.
std::chrono::milliseconds ScriptedLine::CarrierWatchInterval() const {
  return modem_lines ? std::chrono::milliseconds(500) : std::chrono::milliseconds(0);
}

// Counts a write when something was sent since the last flush: three Sends and two Flushes make
// one write.
void ScriptedLine::Flush() {
  if (flushed_ < sent_.size()) {
    ++writes_;
  }
  flushed_ = sent_.size();
}

void ScriptedLine::Open(std::string_view settings) {
  // Noted before any failure, so a test can see what was asked for even when the open fails.
  settings_ = std::string(settings);
  if (fail_open != 0) {
    throw platform::Failure(fail_open, "cannot open " + settings_);
  }
  if (!platform::ParseSerialSettings(settings)) {
    throw platform::Failure(68, "bad settings " + settings_);
  }
  open_ = true;
}

void ScriptedLine::OpenInherited(platform::LineKind kind, int handle) {
  settings_ = kind == platform::LineKind::kStdio ? "stdio" : "socket " + std::to_string(handle);
  if (fail_open != 0) {
    throw platform::Failure(fail_open, "cannot take over " + settings_);
  }
  open_ = true;
}

void ScriptedLine::Send(std::string_view bytes) {
  if (!open_) {
    throw std::logic_error("send on a closed line");
  }
  if (fail_send) {
    throw platform::Failure(57, "line broken");
  }
  ++sends_;
  // Without a carrier the bytes vanish without an error, though the send is still counted.
  if (Carrier()) {
    sent_ += bytes;
  }
}

// Moves the bytes that have come due into the inbox, then reports its size. ReadChar takes from
// the inbox alone, so scripted bytes cannot be read until this has been called. Once the carrier
// is lost it reports 0, whatever the inbox still holds.
int ScriptedLine::Waiting() {
  while (!script_.empty() && script_.begin()->first <= clock_.now_ms()) {
    inbox_ += script_.begin()->second;
    script_.erase(script_.begin());
  }
  return open_ && Carrier() ? static_cast<int>(inbox_.size()) : 0;
}

unsigned char ScriptedLine::ReadChar() {
  if (inbox_.empty()) {
    throw platform::Failure(57, "read with nothing waiting");
  }
  auto c = static_cast<unsigned char>(inbox_[0]);
  inbox_.erase(0, 1);
  return c;
}

void ScriptedLine::Close() {
  open_ = false;
  ++closes_;
}

void MemFiles::Check(const std::string& path) const {
  if (auto it = fail.find(path); it != fail.end()) {
    throw platform::Failure(it->second, "fault injected on " + path);
  }
}

std::string MemFiles::ReadFile(const std::string& path, std::size_t limit) {
  Check(path);
  auto it = files.find(path);
  if (it == files.end()) {
    throw platform::Failure(53, path + ": not found");
  }
  return it->second.substr(0, limit);
}

void MemFiles::WriteFile(const std::string& path, const std::string& bytes) {
  Check(path);
  files[path] = bytes;
}

void MemFiles::CheckAppend(const std::string& path) const {
  Check(path);
  // A link with no file behind it: the append is refused instead of creating the file.
  if (links.count(path) != 0 && files.count(path) == 0) {
    throw platform::Failure(75, path + ": a symbolic link to no file stands there");
  }
}

void MemFiles::AppendFile(const std::string& path, const std::string& bytes) {
  CheckAppend(path);
  files[path] += bytes;
}

void MemFiles::AppendLocked(const std::string& path, const std::string& bytes) {
  CheckAppend(path);
  // A null holder matches no open file, so a lock held by any of them counts.
  if (LockedAgainst(path, nullptr, platform::FileLock::kExclusive)) {
    if (lock_interruptions == 0) {
      throw std::logic_error("an append that waits for ever: " + path +
                             " is locked by an open record file");
    }
    // A signal cut the wait short; the one write lands all the same.
    --lock_interruptions;
  }
  files[path] += bytes;
}

int MemFiles::LocksHeld(const std::string& path) const {
  auto it = held_.find(path);
  return it == held_.end() ? 0 : static_cast<int>(it->second.size());
}

// Two shared locks agree; an exclusive one on either side conflicts. The holder's own lock is
// passed over, so a sole holder can go from shared to exclusive.
bool MemFiles::LockedAgainst(const std::string& path, const void* holder,
                             platform::FileLock kind) const {
  auto it = held_.find(path);
  if (it == held_.end() || kind == platform::FileLock::kNone) {
    return false;
  }
  for (const auto& [other, lock] : it->second) {
    if (other != holder &&
        (kind == platform::FileLock::kExclusive || lock == platform::FileLock::kExclusive)) {
      return true;
    }
  }
  return false;
}

void MemFiles::SetLock(const std::string& path, const void* holder, platform::FileLock kind) {
  // Checked before anything changes, so a refused request leaves the holder's earlier lock in
  // place. In a test nobody else would run to release the other lock, hence an error instead of a
  // wait.
  if (LockedAgainst(path, holder, kind)) {
    throw std::logic_error("a lock that waits for ever: another open " + path + " holds one");
  }
  if (kind == platform::FileLock::kNone) {
    ReleaseLock(path, holder);
    return;
  }
  held_[path][holder] = kind;
}

// Also runs from a record file's destructor, so it must not throw, and a holder without a lock is
// no error.
void MemFiles::ReleaseLock(const std::string& path, const void* holder) noexcept {
  if (auto it = held_.find(path); it != held_.end()) {
    it->second.erase(holder);
    if (it->second.empty()) {
      held_.erase(it);
    }
  }
}

namespace {

// An open handle on an entry of the files map. It works on the entry's own bytes, so handles on
// one path see each other's writes at once, and the entry must stay in the map while a handle uses
// it. Its address is its identity as a lock holder, which is why it cannot be copied.
class MemRecordFile : public platform::RecordFile {
 public:
  MemRecordFile(MemFiles& files, std::string path)
      : files_(files),
        path_(std::move(path)),
        bytes_(files.files[path_]),
        generation_(files.generation[path_]) {}
  ~MemRecordFile() override { files_.ReleaseLock(path_, this); }
  MemRecordFile(const MemRecordFile&) = delete;
  MemRecordFile& operator=(const MemRecordFile&) = delete;

  bool Lock(platform::FileLock kind) override {
    // An interrupted attempt takes no lock and is not logged; the caller has to try again.
    if (files_.lock_interruptions > 0) {
      --files_.lock_interruptions;
      return false;
    }
    files_.SetLock(path_, this, kind);
    files_.locks.push_back(kind == platform::FileLock::kShared      ? "shared"
                           : kind == platform::FileLock::kExclusive ? "exclusive"
                                                                    : "none");
    files_.lock_paths.push_back(path_);
    return true;
  }
  std::uint64_t Size() override { return bytes_.size(); }
  std::string ReadAt(std::uint64_t offset, std::size_t length) override {
    std::string bytes;
    ReadInto(offset, length, bytes);
    return bytes;
  }
  void ReadInto(std::uint64_t offset, std::size_t length, std::string& bytes) override {
    // Compared by subtraction, since offset + length could overflow. With 10 bytes, 3 from offset
    // 8 fail, while 0 from offset 10 succeed.
    if (offset > bytes_.size() || length > bytes_.size() - offset) {
      throw platform::Failure(62, "read past end");
    }
    bytes.assign(bytes_, offset, length);
  }
  void WriteAt(std::uint64_t offset, const std::string& bytes) override {
    files_.CheckWrite(path_);
    std::size_t end = offset + bytes.size();
    std::size_t fits = bytes.size();
    // `room` caps the file's size as a full disk would. With room for 10, writing 4 bytes at
    // offset 8 stores 2 and then throws, so the caller meets a half-written record.
    if (auto room = files_.room.find(path_); room != files_.room.end() && end > room->second) {
      fits = room->second > offset ? room->second - offset : 0;
    }
    if (bytes_.size() < offset + fits) {
      bytes_.resize(offset + fits, '\0');
    }
    bytes_.replace(offset, fits, bytes, 0, fits);
    if (fits < bytes.size()) {
      throw platform::Failure(61, "disk full writing " + path_);
    }
  }
  void Truncate(std::uint64_t length) override {
    if (auto it = files_.fail_truncate.find(path_); it != files_.fail_truncate.end()) {
      throw platform::Failure(it->second, "truncate fault injected on " + path_);
    }
    bytes_.resize(length, '\0');
  }
  void Sync() override {
    files_.CheckWrite(path_);
    if (auto it = files_.fail_sync.find(path_); it != files_.fail_sync.end()) {
      throw platform::Failure(it->second, "sync fault injected on " + path_);
    }
    ++files_.syncs[path_];
  }
  void WriteBack(std::uint64_t offset, std::size_t length) override {
    files_.CheckWrite(path_);
    if (auto it = files_.fail_sync.find(path_); it != files_.fail_sync.end()) {
      throw platform::Failure(it->second, "write-back fault injected on " + path_);
    }
    (void)offset;
    (void)length;
    ++files_.write_backs[path_];
  }
  // Does not consult fail_sync: that fault shows up in the later WriteBack or Sync.
  void StartWriteBack(std::uint64_t offset, std::size_t length) override {
    files_.CheckWrite(path_);
    (void)offset;
    (void)length;
    ++files_.write_backs_started[path_];
  }
  // KeepCopy and a committed replacement raise the generation; plain writes and appends do not.
  bool Replaced() override { return files_.generation[path_] != generation_; }

 private:
  MemFiles& files_;
  std::string path_;
  std::string& bytes_;
  int generation_;
};

// Collects the new contents apart from the file, which keeps its old bytes until Commit. Dropped
// without a commit, it leaves the file untouched, and open_replacements falls back either way, so
// a test can spot one left open.
class MemReplacement : public platform::ReplacementFile {
 public:
  MemReplacement(MemFiles& files, std::string path) : files_(files), path_(std::move(path)) {
    ++files_.open_replacements;
  }
  ~MemReplacement() override {
    if (!done_) {
      --files_.open_replacements;
    }
  }
  MemReplacement(const MemReplacement&) = delete;
  MemReplacement& operator=(const MemReplacement&) = delete;

  void Write(std::string_view bytes) override {
    files_.CheckWrite(path_);
    bytes_ += bytes;
  }
  // Nothing is buffered: each Write has reached the temporary file already.
  void Flush() override {}
  void Commit() override {
    // A fault here throws before anything is changed, and the destructor then settles the count.
    files_.CheckWrite(path_);
    ++files_.syncs[path_];
    ++files_.generation[path_];
    files_.files[path_] = std::move(bytes_);
    done_ = true;
    --files_.open_replacements;
  }

 private:
  MemFiles& files_;
  std::string path_;
  std::string bytes_;
  bool done_ = false;
};

}  // namespace

// Apart from Check, so that a file can open and read well and still fail when written.
void MemFiles::CheckWrite(const std::string& path) const {
  if (auto it = fail_write.find(path); it != fail_write.end()) {
    throw platform::Failure(it->second, "write fault injected on " + path);
  }
}

std::unique_ptr<platform::RecordFile> MemFiles::OpenRecordFile(const std::string& path) {
  Check(path);
  return std::make_unique<MemRecordFile>(*this, path);
}

std::unique_ptr<platform::RecordFile> MemFiles::OpenRecordFileWith(const std::string& path,
                                                                   platform::OpenOptions options) {
  Check(path);
  if (!options.follow_links && links.count(path) != 0) {
    throw platform::Failure(75, path + " is a symbolic link");
  }
  // Must come before the handle is made, because its constructor would create the file.
  if (!options.create && files.count(path) == 0) {
    return nullptr;
  }
  return std::make_unique<MemRecordFile>(*this, path);
}

bool MemFiles::CreateNewFile(const std::string& path, const std::string& bytes) {
  Check(path);
  CheckWrite(path);
  // A link counts as taken even when it leads to no file.
  if (files.count(path) != 0 || links.count(path) != 0) {
    return false;
  }
  files[path] = bytes;
  ++syncs[path];
  return true;
}

void MemFiles::KeepCopy(const std::string& path, const std::string& copy) {
  Check(path);
  Check(copy);
  auto it = files.find(path);
  if (it == files.end()) {
    throw platform::Failure(53, path + ": not found");
  }
  CheckWrite(copy);
  files[copy] = it->second;
  // The copy takes the place of a link standing there.
  links.erase(copy);
  ++syncs[copy];
  ++generation[copy];
}

void MemFiles::RemoveFile(const std::string& path) {
  Check(path);
  files.erase(path);
  links.erase(path);
}

std::unique_ptr<platform::ReplacementFile> MemFiles::CreateReplacement(const std::string& path) {
  Check(path);
  return std::make_unique<MemReplacement>(*this, path);
}

// An exact match wins, then the first in byte order: for "bbs/door.sys", "bbs/DOOR.SYS" comes
// before "bbs/Door.sys". Case is ignored in the last part alone; the folder must match as written.
// A fault set on the folder, with its closing slash, makes the search find nothing.
std::optional<std::string> MemFiles::FindCaseInsensitive(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  if (name.empty() || fail.count(folder) != 0) {
    return std::nullopt;
  }
  if (files.count(path) != 0) {
    return path;
  }
  // The map is in byte order, so the first match is the first name.
  for (const auto& [candidate, bytes] : files) {
    if (candidate.size() == path.size() && candidate.compare(0, folder.size(), folder) == 0 &&
        candidate.find('/', folder.size()) == std::string::npos &&
        platform::SameIgnoringAsciiCase(candidate.substr(folder.size()), name)) {
      return candidate;
    }
  }
  return std::nullopt;
}

void FakeShell::RunInteractive(std::string_view shown) {
  // Counted and noted before the failure, so a shell that cannot start still shows as an attempt.
  ++runs;
  banner = std::string(shown);
  if (fail_with != 0) {
    throw platform::Failure(fail_with, "shell cannot start");
  }
}

}  // namespace fakes
