#pragma once
// The printer that printer echo writes to: the file or device named by BITRATE_PRINTER
// (default /dev/lp0), opened for appending and without blocking at the first byte sent. A
// path the user named is created when missing; the default device never is. Bytes go as
// they are and at once, so that a fault is raised at the character that met it.
#include <string>
#include <string_view>

#include "base/message_ids.h"
#include "platform/system_calls.h"

namespace bitrate {

constexpr const char* defaultPrinterPath = "/dev/lp0";

// How long a write waits for a printer that takes nothing: the device time-out.
constexpr int printerTimeoutSeconds = 10;

struct Printer {
    std::string path = defaultPrinterPath;
    bool createWhenMissing = false;
    int fd = -1;  // -1 until the first byte
};

// The printer at `namedPath` (BITRATE_PRINTER), created when missing; the default device
// when `namedPath` is empty.
Printer makePrinter(const std::string& namedPath);

// Writes `bytes` in one write. One that cannot go on waits (signals still acted on) up to
// the device time-out, then counts as ETIMEDOUT. A fault raises the `RunTimeError` of
// `printerErrorNumber`.
void printBytes(const SystemCalls& sys, Printer& printer, std::string_view bytes);

// The error for the errno of a failed open or write of the printer: ENOENT, ENXIO, ENODEV
// device unavailable; EAGAIN, EBUSY, ETIMEDOUT device timeout; ENOSPC out of paper; EIO
// device fault; any other device I/O error.
ErrorNumber printerErrorNumber(int error);

// Safe to call twice.
void closePrinter(const SystemCalls& sys, Printer& printer);

}  // namespace bitrate
