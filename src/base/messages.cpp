/*
 * Holds a fixed, compile-time table of message texts and finds the text that belongs to an id. The
 * table is constant data and its views point at string literals, so a lookup builds no string and
 * the view it returns stays valid for the whole run. The compiler checks two things the lookup
 * relies on: that no id occurs twice, and that the fallback text exists. A lookup first turns a
 * bare error number into its full id, then scans the table from the top, and falls back to the
 * text picked out at compile time when nothing matches.
 */
#include "base/messages.h"

namespace bitrate {
namespace {

// 1000 hex + 255 gives 10FF hex. The name is the same as the enumerator's, but this is the full
// message id, the form in which the table stores its keys.
constexpr MessageId unprintableError = errorMessage(ErrorNumber::unprintableError);

// Error texts by error number, then notices and report pieces, faults of the system's own
// workings, start-up faults and the texts of the lowest start-up layer. Entries the system
// never shows are kept so that every id finds the text it always had.
constexpr MessageTable table{{
    {errorMessage(ErrorNumber::syntaxError), "Syntax error"},
    {errorMessage(ErrorNumber::returnWithoutGosub), "RETURN without GOSUB"},
    {errorMessage(ErrorNumber::outOfData), "Out of DATA"},
    {errorMessage(ErrorNumber::illegalFunctionCall), "Illegal function call"},
    {errorMessage(ErrorNumber::overflow), "Overflow"},
    {errorMessage(ErrorNumber::outOfMemory), "Out of memory"},
    {errorMessage(ErrorNumber::subscriptOutOfRange), "Subscript out of range"},
    {errorMessage(ErrorNumber::duplicateDefinition), "Duplicate definition"},
    {errorMessage(ErrorNumber::divisionByZero), "Division by zero"},
    {errorMessage(ErrorNumber::typeMismatch), "Type mismatch"},
    {errorMessage(ErrorNumber::outOfStringSpace), "Out of string space"},
    {errorMessage(ErrorNumber::stringFormulaTooComplex), "String formula too complex"},
    {errorMessage(ErrorNumber::noResume), "No RESUME"},
    {errorMessage(ErrorNumber::resumeWithoutError), "RESUME without error"},
    {errorMessage(ErrorNumber::deviceTimeout), "Device timeout"},
    {errorMessage(ErrorNumber::deviceFault), "Device fault"},
    {errorMessage(ErrorNumber::outOfPaper), "Out of paper"},
    {errorMessage(ErrorNumber::caseElseExpected), "CASE ELSE expected"},
    {errorMessage(ErrorNumber::variableRequired), "Variable required"},
    {errorMessage(ErrorNumber::fieldOverflow), "FIELD overflow"},
    {errorMessage(ErrorNumber::internalError), "Internal error"},
    {errorMessage(ErrorNumber::badFileNameOrNumber), "Bad file name or number"},
    {errorMessage(ErrorNumber::fileNotFound), "File not found"},
    {errorMessage(ErrorNumber::badFileMode), "Bad file mode"},
    {errorMessage(ErrorNumber::fileAlreadyOpen), "File already open"},
    {errorMessage(ErrorNumber::fieldStatementActive), "FIELD statement active"},
    {errorMessage(ErrorNumber::deviceIoError), "Device I/O error"},
    {errorMessage(ErrorNumber::fileAlreadyExists), "File already exists"},
    {errorMessage(ErrorNumber::badRecordLength), "Bad record length"},
    {errorMessage(ErrorNumber::diskFull), "Disk full"},
    {errorMessage(ErrorNumber::inputPastEndOfFile), "Input past end of file"},
    {errorMessage(ErrorNumber::badRecordNumber), "Bad record number"},
    {errorMessage(ErrorNumber::badFileName), "Bad file name"},
    {errorMessage(ErrorNumber::tooManyFiles), "Too many files"},
    {errorMessage(ErrorNumber::deviceUnavailable), "Device unavailable"},
    {errorMessage(ErrorNumber::communicationBufferOverflow), "Communication-buffer overflow"},
    {errorMessage(ErrorNumber::permissionDenied), "Permission denied"},
    {errorMessage(ErrorNumber::diskNotReady), "Disk not ready"},
    {errorMessage(ErrorNumber::diskMediaError), "Disk-media error"},
    {errorMessage(ErrorNumber::advancedFeatureUnavailable), "Advanced feature unavailable"},
    {errorMessage(ErrorNumber::renameAcrossDisks), "Rename across disks"},
    {errorMessage(ErrorNumber::pathFileAccessError), "Path/File access error"},
    {errorMessage(ErrorNumber::pathNotFound), "Path not found"},
    {errorMessage(ErrorNumber::unprintableError), "Unprintable error"},
    {MessageId::redoFromStart, "Redo from start"},
    {MessageId::bytesFree, "Bytes free\r"},
    {MessageId::randomNumberSeed, "Random-number seed (-32768 to 32767)"},
    {MessageId::returnPrompt, "Hit any key to return to system"},
    {MessageId::inWord, " in "},
    {MessageId::ofWord, " of "},
    {MessageId::lineWord, "line "},
    {MessageId::moduleWord, "module "},
    {MessageId::atAddress, " at address "},
    {MessageId::breakNotice, "*Break*"},
    {MessageId::stringSpaceCorrupt, "String space corrupt"},
    {MessageId::errorInExeFile, "Error in EXE file"},
    {MessageId::stop, "STOP"},
    {MessageId::outOfStackSpace, "Out of stack space"},
    {MessageId::noLineNumberIn, "No line number in "},
    {MessageId::requiresNewerSystem, "Requires DOS 2.10 or later"},
    {MessageId::initializationError, "Error during run-time initialization"},
    {MessageId::startUpOutOfMemory, "Out of memory"},
    {MessageId::memoryArenaError, "DOS memory-arena error"},
    {MessageId::farHeapCorrupt, "Far heap corrupt"},
    {MessageId::r6000StackOverflow, "R6000\r\n- stack overflow\r\n"},
    {MessageId::r6002FloatingPointNotLoaded, "R6002\r\n- floating point not loaded\r\n"},
    {MessageId::r6003IntegerDivideByZero, "R6003\r\n- integer divide by 0\r\n"},
    {MessageId::r6008NoSpaceForArguments, "R6008\r\n- not enough space for arguments\r\n"},
    {MessageId::r6009NoSpaceForEnvironment, "R6009\r\n- not enough space for environment\r\n"},
    {MessageId::r6012IllegalNearPointer, "R6012\r\n- illegal near pointer use\r\n"},
    {MessageId::r6013IllegalFarPointer, "R6013\r\n- illegal far pointer use\r\n"},
    {MessageId::r6014ControlBreak, "R6014\r\n- control-BREAK encountered\r\n"},
    {MessageId::r6015UnexpectedInterrupt, "R6015\r\n- unexpected interrupt\r\n"},
    {MessageId::runTimeErrorHead, "\r\nrun-time error "},
}};

// Compares each entry with those behind it, so every pair is met once: 74 entries make 74 x 73 / 2
// = 2701 comparisons, all done by the compiler when used in the assertion below.
constexpr bool idsAreUnique() {
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[i].id == table[j].id) return false;
    return true;
}
// The lookup stops at the first match, so a second entry with the same id could never be reached.
// A repeated id therefore stops the build.
static_assert(idsAreUnique());

// The fallback is found by its id and not by its position, so entries can be added or moved
// without touching this. As a constexpr value it costs no search at run time.
constexpr std::string_view textOfUnprintableError = [] {
    for (const MessageEntry& entry : table)
        if (entry.id == unprintableError) return entry.text;
    // Reached only if the table has no entry for 10FF hex; the empty view then fails the assertion
    // below.
    return std::string_view{};
}();
// Keeps the promise that an unknown id still yields a text: removing the fallback entry, or
// emptying its text, breaks the build instead of leaving a report blank.
static_assert(!textOfUnprintableError.empty());

}  // namespace

// Hands out a reference to the one constant table, not a copy, so it remains valid for as long as
// the program runs.
const MessageTable& messageTable() { return table; }

// Works in two steps, widening a short id and then searching. For example, id 6 becomes 1006 hex
// and gives "Overflow", while 800D hex is left alone and gives "*Break*".
std::string_view messageText(MessageId id) {
    const auto value = static_cast<std::uint16_t>(id);
    // The cast is well defined even for a number without an enumerator, because the enum's
    // underlying type is 8 bits wide and the value is below 256. Id 0 becomes 1000 hex, which has
    // no entry, and so ends at the fallback.
    const MessageId key = value < 0x100 ? errorMessage(static_cast<ErrorNumber>(value)) : id;
    for (const MessageEntry& entry : table)
        if (entry.id == key) return entry.text;
    return textOfUnprintableError;
}

}  // namespace bitrate
