#pragma once
// The ways a run is cut short: a fault (`RunTimeError`), a break typed during a line
// (`BreakRequest`) and a failed write to standard output (`OutputFailure`).
// All are thrown as C++ exceptions and never return to the code that failed.
#include <cstdint>
#include <optional>

#include "base/message_ids.h"

namespace bitrate {

// Where in the program a fault was raised: the offset its report's address shows. Chosen by
// the code that raises the fault; no layer it passes through reads it.
enum class CodeOffset : std::uint16_t {};

// A fault raised inside a service (the line editor, the printer, the text store) has no
// offset of its own: the run reports it at the offset of the code that called the service.
struct RunTimeError {
    MessageId id;
    std::optional<CodeOffset> offset = std::nullopt;
};

struct BreakRequest {};

// A write to standard output failed (a closed pipe, a full disk): the run ends with the
// terminal restored, a one-line message on standard error and exit status 1.
struct OutputFailure {
    int error;  // the errno of the failed write
};

// Raises an error, at `offset` where the raiser names one; never returns.
[[noreturn]] inline void raiseError(ErrorNumber number,
                                    std::optional<CodeOffset> offset = std::nullopt) {
    throw RunTimeError{errorMessage(number), offset};
}

}  // namespace bitrate
