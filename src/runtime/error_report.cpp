/*
 * Builds an error report piece by piece in the report's own fixed array, adding the module and
 * address only for some messages.
 */
#include "runtime/error_report.h"

#include "base/messages.h"

namespace bitrate {
namespace {

// Characters beyond the array's size are dropped, so a long report is cut short and never
// overruns.
void append(ErrorReport& report, std::string_view piece) {
    for (const char c : piece) {
        if (report.length < report.bytes.size()) report.bytes[report.length++] = c;
    }
}

// Takes four bits at a time from the top, keeping leading zeros: 0x1A3 gives "01A3".
void appendHex(ErrorReport& report, std::uint16_t value) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
        append(report, digits.substr((value >> shift) & 0xF, 1));
    }
}

}  // namespace

ErrorReport composeErrorReport(MessageId id, Location location) {
    ErrorReport report;
    append(report, "\r\n");
    append(report, messageText(id));
    // Relies on the order of MessageId: ids from firstStartUpFault on get no location.
    if (id < firstStartUpFault) {
        append(report, messageText(MessageId::inWord));
        append(report, messageText(MessageId::moduleWord));
        append(report, moduleName);
        append(report, messageText(MessageId::atAddress));
        appendHex(report, location.segment);
        append(report, ":");
        appendHex(report, location.offset);
    }
    append(report, "\r\n");
    return report;
}

}  // namespace bitrate
