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

void printBytes(const SystemCalls& sys, Printer& printer, std::string_view bytes) {
    if (printer.fd < 0) {
        printer.fd = openAboveStandardHandles(sys, printer.path.c_str(),
                                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (printer.fd < 0) raiseError(printerErrorNumber(errno));
    }
    const ssize_t written = writeRetrying(sys, printer.fd, bytes.data(), bytes.size());
    if (written < 0) raiseError(printerErrorNumber(errno));
    // A write that is simply refused, or cut short, is no fault the device named.
    if (static_cast<std::size_t>(written) != bytes.size()) raiseError(ErrorNumber::deviceIoError);
}

void closePrinter(const SystemCalls& sys, Printer& printer) {
    if (printer.fd >= 0) sys.close(printer.fd);
    printer.fd = -1;
}

}  // namespace bitrate
