// The caller's line as the door's own standard input and output: a BBS that
// runs "stdio" doors hands the caller's session over that way, on a
// pseudo-terminal, a pair of pipes or a socket it has already dealt with.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/caller_line.h"
#include "platform/posix/fd_line.h"
#include "platform/receive_queue.h"

namespace platform {

// `t` made into the terminal a door needs: eight clean bits both ways, no
// echo, no line editing, no keys that signal or stop output, no CR or NL
// translation, and reads that return each byte as it comes. Speed, modem
// and hang-up settings are kept.
termios RawStdioTermios(termios t);

class PosixStdioLine : public FdLine {
 public:
  PosixStdioLine() : PosixStdioLine(STDIN_FILENO, STDOUT_FILENO) {}
  // The line on other descriptors than 0 and 1; both stay the owner's.
  PosixStdioLine(int in_fd, int out_fd)
      : FdLine("standard input", "standard output", "on standard input and output"),
        in_fd_(in_fd),
        out_fd_(out_fd) {}
  ~PosixStdioLine() override;

  // Takes over the two descriptors (`handle` unused; any other kind is
  // failure 68, as is a descriptor that is not open the right way). A
  // terminal is made raw (see RawStdioTermios) until Close; a pipe, a socket
  // or a file is used as it is. What a cooked terminal already held for the
  // door is read as the caller typed it: an LF there is the Enter the
  // terminal had turned into one, and reads as CR. No descriptor flag of the
  // two is changed: they are shared with the BBS.
  void OpenInherited(LineKind kind, int handle) override;

  // Writes out what is gathered while the line holds (for a short while at
  // most), then puts back the terminal modes Open found. Leaves both
  // descriptors open.
  void Close() override;

 private:
  // Never waits, whatever the descriptor: a terminal or pipe is read only
  // as far as it holds.
  ssize_t ReadSome(char* buffer, std::size_t size) override;
  ssize_t WriteSome(const char* data, std::size_t size) override;
  int RoomHandle() const override { return writer_fd_ >= 0 ? writer_fd_ : out_fd_; }
  void Take(const char* data, std::size_t size, ReceiveQueue& keys) override;
  bool MayRead() const override { return !input_ended_ && !output_lost_; }
  void RestoreModes();

  int in_fd_;
  int out_fd_;
  bool in_socket_ = false;
  bool out_socket_ = false;
  // Reads of a regular file never wait, and its end shows only in a read.
  bool in_file_ = false;
  // A private, non-blocking way to the output terminal or pipe, so a caller
  // who stops reading cannot hold a write up; -1 when there is none.
  int writer_fd_ = -1;
  bool out_fifo_ = false;
  // The modes the terminals had before Open made them raw.
  std::optional<termios> in_found_;
  std::optional<termios> out_found_;
  // Bytes at the head of the input that a cooked terminal took in before
  // Open made it raw, and whose Enter it turned into LF.
  std::size_t cooked_ahead_ = 0;
};

}  // namespace platform
