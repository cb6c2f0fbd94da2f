// Modem lines for a pseudo-terminal, for the end-to-end tests. Preloaded into
// the door (LD_PRELOAD), it answers the modem-line ioctls on one device as a
// serial port with a modem behind it would:
//
//   MODEM_SHIM_LINE     the device (the pseudo-terminal's slave) it stands in for
//   MODEM_SHIM_CARRIER  a file the test writes: "1" carrier present, else gone
//                       (a missing file is no carrier)
//   MODEM_SHIM_LOG      a file each change of DTR is appended to, one line:
//                       "DTR up (TIOCMBIS)", "DTR down (close with HUPCL)", ...
//
// Closing the device while HUPCL is set drops DTR, as the serial driver does.
// Everything else, and every other descriptor, goes to the real ioctl.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

IoctlFn RealIoctl() {
  static IoctlFn real = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
  return real;
}

CloseFn RealClose() {
  static CloseFn real = reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"));
  return real;
}

// The modem's side of the lines the door drives; the process starts with
// them low, so only what the door raises is up.
int g_dtr_rts = 0;

// The device number of MODEM_SHIM_LINE, 0 when unset or missing.
dev_t LineDevice() {
  static dev_t device = [] {
    const char* path = ::getenv("MODEM_SHIM_LINE");
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) {
      return dev_t{0};
    }
    return st.st_rdev;
  }();
  return device;
}

bool IsLine(int fd) {
  dev_t line = LineDevice();
  struct stat st {};
  return line != 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == line;
}

bool CarrierPresent() {
  const char* path = ::getenv("MODEM_SHIM_CARRIER");
  if (path == nullptr) {
    return false;
  }
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char c = 0;
  ssize_t n = ::read(fd, &c, 1);
  RealClose()(fd);
  return n == 1 && c == '1';
}

void Log(const char* what) {
  const char* path = ::getenv("MODEM_SHIM_LOG");
  if (path == nullptr) {
    return;
  }
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  char line[128];
  int n = ::snprintf(line, sizeof line, "%s\n", what);
  if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) != n) {
    // Nothing to be done about a log that cannot be written; the test sees
    // the line missing.
  }
  RealClose()(fd);
}

// Sets the driven lines to `lines`, logging a change of DTR as done by `how`.
void Drive(int lines, const char* how) {
  lines &= TIOCM_DTR | TIOCM_RTS;
  if ((lines & TIOCM_DTR) != (g_dtr_rts & TIOCM_DTR)) {
    char what[96];
    ::snprintf(what, sizeof what, "DTR %s (%s)", (lines & TIOCM_DTR) != 0 ? "up" : "down", how);
    Log(what);
  }
  g_dtr_rts = lines;
}

void HangUpIfAsked(int fd, const char* how) {
  termios tio{};
  if ((g_dtr_rts & TIOCM_DTR) != 0 && ::tcgetattr(fd, &tio) == 0 && (tio.c_cflag & HUPCL) != 0) {
    Drive(g_dtr_rts & ~TIOCM_DTR, how);
  }
}

int ModemIoctl(int fd, unsigned long request, void* arg) {
  int* bits = static_cast<int*>(arg);
  bool modem =
      request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  if (modem && bits == nullptr) {
    errno = EFAULT;
    return -1;
  }
  switch (request) {
    case TIOCMGET:
      *bits = g_dtr_rts | (CarrierPresent() ? TIOCM_CAR | TIOCM_DSR | TIOCM_CTS : 0);
      return 0;
    case TIOCMSET:
      Drive(*bits, "TIOCMSET");
      return 0;
    case TIOCMBIS:
      Drive(g_dtr_rts | *bits, "TIOCMBIS");
      return 0;
    case TIOCMBIC:
      Drive(g_dtr_rts & ~*bits, "TIOCMBIC");
      return 0;
    default:
      return RealIoctl()(fd, request, arg);
  }
}

// At exit the kernel closes what is still open, with the same effect.
__attribute__((destructor)) void CloseAtExit() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    return;
  }
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    int fd = ::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd != own && IsLine(fd)) {
      HangUpIfAsked(fd, "exit with HUPCL");
    }
  }
  ::closedir(dir);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (IsLine(fd)) {
    return ModemIoctl(fd, request, arg);
  }
  return RealIoctl()(fd, request, arg);
}

extern "C" int close(int fd) {
  if (IsLine(fd)) {
    HangUpIfAsked(fd, "close with HUPCL");
  }
  return RealClose()(fd);
}
