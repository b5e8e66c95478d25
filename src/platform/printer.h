#pragma once
// The printer that printer echo writes to: the file or device named by BITRATE_PRINTER
// (default /dev/lp0), opened for appending, created when missing, at the first byte sent.
// Bytes go as they are and at once, so that a fault is raised at the character that met it.
#include <string>
#include <string_view>

#include "base/message_ids.h"
#include "platform/system_calls.h"

namespace bitrate {

constexpr const char* defaultPrinterPath = "/dev/lp0";

struct Printer {
    std::string path = defaultPrinterPath;
    int fd = -1;  // -1 until the first byte
};

// Writes `bytes` in one write; a fault raises the `RunTimeError` of `printerErrorNumber`.
void printBytes(const SystemCalls& sys, Printer& printer, std::string_view bytes);

// The error for the errno of a failed open or write of the printer: ENOENT, ENXIO, ENODEV
// device unavailable; EAGAIN, EBUSY, ETIMEDOUT device timeout; ENOSPC out of paper; EIO
// device fault; any other device I/O error.
ErrorNumber printerErrorNumber(int error);

// Safe to call twice.
void closePrinter(const SystemCalls& sys, Printer& printer);

}  // namespace bitrate
