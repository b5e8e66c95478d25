/*
 * Opens the printer on demand and turns the errno of a failed open, wait or write into a device
 * error. A Printer fresh from makePrinter holds just a path; printBytes stores the descriptor in
 * it and later calls reuse it. After closePrinter the descriptor is -1 again, so another
 * printBytes would reopen the path.
 */
#include "platform/printer.h"

#include <cerrno>
#include <fcntl.h>

#include "base/errors.h"

namespace bitrate {

ErrorNumber printerErrorNumber(int error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV: return ErrorNumber::deviceUnavailable;
        case EAGAIN:
        case EBUSY:
        case ETIMEDOUT: return ErrorNumber::deviceTimeout;
        case ENOSPC: return ErrorNumber::outOfPaper;
        case EIO: return ErrorNumber::deviceFault;
        default: return ErrorNumber::deviceIoError;
    }
}

Printer makePrinter(const std::string& namedPath) {
    Printer printer;
    if (!namedPath.empty()) {
        printer.path = namedPath;
        printer.createWhenMissing = true;
    }
    return printer;
}

void printBytes(const SystemCalls& sys, Printer& printer, std::string_view bytes) {
    if (printer.fd < 0) {
        // Without blocking: a device or a FIFO that nobody reads must not hold the run up.
        const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK |
                          (printer.createWhenMissing ? O_CREAT : 0);
        // A failed open leaves fd negative, so the next call tries the path again.
        printer.fd = openAboveStandardHandles(sys, printer.path.c_str(), flags, 0666);
        if (printer.fd < 0) raiseError(printerErrorNumber(errno));
    }
    // Fixed once before the loop, so that repeated EAGAIN answers share one time-out instead of
    // each starting a new one.
    const std::int64_t giveUpAt =
        sys.monotonicNanoseconds() + printerTimeoutSeconds * 1'000'000'000LL;
    for (;;) {
        const ssize_t written = writeRetrying(sys, printer.fd, bytes.data(), bytes.size());
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // At the deadline waitForRoom sets errno to ETIMEDOUT, which maps to deviceTimeout.
            if (!waitForRoom(sys, printer.fd, giveUpAt)) raiseError(printerErrorNumber(errno));
            continue;
        }
        if (written < 0) raiseError(printerErrorNumber(errno));
        // A write that is simply refused, or cut short, is no fault the device named.
        if (static_cast<std::size_t>(written) != bytes.size())
            raiseError(ErrorNumber::deviceIoError);
        return;
    }
}

void closePrinter(const SystemCalls& sys, Printer& printer) {
    if (printer.fd >= 0) sys.close(printer.fd);
    printer.fd = -1;
}

}  // namespace bitrate
