// The caller's line, whatever carries it: a serial port or pseudo-terminal,
// standard input and output, or a telnet socket. The door speaks to the
// caller through this interface only.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string_view>

namespace platform {

// Where the caller's line is when it is not a port the drop file names.
enum class LineKind {
  kPort,    // a serial port or pseudo-terminal by its port name
  kStdio,   // the door's own standard input and output (a "stdio" door)
  kSocket,  // an inherited TCP socket, spoken to with telnet
};

class CallerLine {
 public:
  virtual ~CallerLine() = default;

  // Opens the port named in `settings` for reading and writing, never waiting
  // for CTS, DSR or carrier. Throws Failure (68) when the name, the device or
  // a setting is not to be had.
  virtual void Open(std::string_view settings) = 0;
  // Takes over a line the door was handed instead of a port: standard input
  // and output (`handle` unused) or the socket `handle`. Never closes what it
  // did not open, but puts a terminal's modes back at Close. Throws Failure
  // (68) when the handle is not what `kind` needs; a line that has no such
  // way in throws too.
  virtual void OpenInherited(LineKind kind, int handle);
  virtual bool IsOpen() const = 0;

  // Sends all of `bytes`, in order. A line may gather them and write them
  // out at the next Flush (or once a great deal is gathered), waiting while
  // the output queue is full. Once the carrier is gone the bytes are
  // dropped: the next carrier check ends the call. Throws Failure (57) on
  // any other write error, here or at the Flush that writes them.
  virtual void Send(std::string_view bytes) = 0;
  // Send of each of `pieces` in turn (an empty one is nothing), in one call:
  // a text and its codes. A line that gathers may look at its batch once,
  // after all of them.
  virtual void SendPieces(std::initializer_list<std::string_view> pieces);
  // The text followed by CR, nothing more.
  void SendLine(std::string_view text);
  // Writes out whatever Send has gathered, so the caller sees it now. Same
  // failures as Send; does nothing on a closed line.
  virtual void Flush() {}

  // Characters waiting in the receive queue (0 when closed).
  virtual int Waiting() = 0;
  // One waiting character. REQUIRES: Waiting() > 0. Throws Failure (57).
  virtual unsigned char ReadChar() = 0;

  // Data carrier detect. On a device without modem lines (a pseudo-terminal)
  // the carrier is present while the other end is open.
  virtual bool CarrierDetect() = 0;
  // How long a wait may last before the line must be looked at again
  // (CarrierDetect, Waiting): on a line whose carrier is read from a modem
  // register its loss wakes no wait, and a telnet line sees that its caller
  // has gone quiet only by looking. Zero when a hang-up makes WaitHandle
  // ready by itself and nothing else is due.
  virtual std::chrono::milliseconds CarrierWatchInterval() const { return {}; }
  // Raises DTR so that it stays raised when the port is closed and after.
  virtual void RaiseDtr() = 0;
  // Closes the port; never throws. A closed line sends nothing.
  virtual void Close() = 0;

  // A descriptor that becomes readable when a character arrives, or -1.
  virtual int WaitHandle() const { return -1; }
};

}  // namespace platform
