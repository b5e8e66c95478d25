#pragma once
// The printer that printer echo writes to: the file or device named by BITRATE_PRINTER
// (default /dev/lp0), opened for appending, created when missing, at the first byte sent.
// Bytes go as they are and at once, so that a fault is raised at the character that met it.
#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace bitrate {

constexpr const char* defaultPrinterPath = "/dev/lp0";

struct Printer {
    std::string path = defaultPrinterPath;
    int fd = -1;  // -1 until the first byte
};

// Writes `bytes` in one write; a fault raises the `RunTimeError` of `printerErrorNumber`.
void printBytes(const SystemCalls& sys, Printer& printer, std::string_view bytes);

// The error number for the errno of a failed open or write of the printer: ENOENT, ENXIO,
// ENODEV 68 (device unavailable); EAGAIN, EBUSY, ETIMEDOUT 24 (device timeout); ENOSPC 27
// (out of paper); EIO 25 (device fault); any other 57 (device I/O error).
int printerErrorNumber(int error);

// Safe to call twice.
void closePrinter(const SystemCalls& sys, Printer& printer);

}  // namespace bitrate
