/*
 * Gives CallerLine its shared behaviour: sending lines and pieces by way of Send, and refusing to
 * take over an inherited line.
 */
#include "platform/caller_line.h"

#include <string>

#include "platform/failure.h"

namespace platform {

void CallerLine::SendLine(std::string_view text) {
  Send(text);
  Send("\r");
}

void CallerLine::SendPieces(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    if (!piece.empty()) {
      Send(piece);
    }
  }
}

// Throws whatever the kind; `handle` appears in the message only when the kind is not kStdio.
void CallerLine::OpenInherited(LineKind kind, int handle) {
  throw Failure(failure::kDeviceUnavailable,
                std::string("this line cannot take over ") +
                    (kind == LineKind::kStdio ? "standard input and output"
                                              : "socket " + std::to_string(handle)));
}

}  // namespace platform
