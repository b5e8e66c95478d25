#pragma once
// The names of the error numbers and of the message ids: each number is written here once,
// and the message table and every raiser use the names.
#include <cstdint>

namespace bitrate {

// An error number n; its text has the message id 1000 hex + n.
enum class ErrorNumber : std::uint8_t {
    syntaxError = 2,
    returnWithoutGosub = 3,
    outOfData = 4,
    illegalFunctionCall = 5,
    overflow = 6,
    outOfMemory = 7,
    subscriptOutOfRange = 9,
    duplicateDefinition = 10,
    divisionByZero = 11,
    typeMismatch = 13,
    outOfStringSpace = 14,
    stringFormulaTooComplex = 16,
    noResume = 19,
    resumeWithoutError = 20,
    deviceTimeout = 24,
    deviceFault = 25,
    outOfPaper = 27,
    caseElseExpected = 39,
    variableRequired = 40,
    fieldOverflow = 50,
    internalError = 51,
    badFileNameOrNumber = 52,
    fileNotFound = 53,
    badFileMode = 54,
    fileAlreadyOpen = 55,
    fieldStatementActive = 56,
    deviceIoError = 57,
    fileAlreadyExists = 58,
    badRecordLength = 59,
    diskFull = 61,
    inputPastEndOfFile = 62,
    badRecordNumber = 63,
    badFileName = 64,
    tooManyFiles = 67,
    deviceUnavailable = 68,
    communicationBufferOverflow = 69,
    permissionDenied = 70,
    diskNotReady = 71,
    diskMediaError = 72,
    advancedFeatureUnavailable = 73,
    renameAcrossDisks = 74,
    pathFileAccessError = 75,
    pathNotFound = 76,
    unprintableError = 255,  // the text of every number without one of its own
};

// The 16-bit key of a message text; its high byte is the class: 10 hex the error texts
// (see `errorMessage`), 80 hex notices and the pieces of a report, 90 hex faults of the
// system's own workings, 98 hex start-up faults, 9A hex the lowest start-up layer.
enum class MessageId : std::uint16_t {
    redoFromStart = 0x8000,
    bytesFree = 0x8001,
    randomNumberSeed = 0x8006,
    returnPrompt = 0x8007,
    inWord = 0x8008,
    ofWord = 0x8009,
    lineWord = 0x800A,
    moduleWord = 0x800B,
    atAddress = 0x800C,
    breakNotice = 0x800D,
    stringSpaceCorrupt = 0x9000,
    errorInExeFile = 0x9005,
    stop = 0x9006,
    outOfStackSpace = 0x9007,
    noLineNumberIn = 0x9400,
    requiresNewerSystem = 0x9800,  // the first start-up fault
    initializationError = 0x9801,
    startUpOutOfMemory = 0x9802,
    memoryArenaError = 0x9803,
    farHeapCorrupt = 0x9804,
    r6000StackOverflow = 0x9A00,
    r6002FloatingPointNotLoaded = 0x9A02,
    r6003IntegerDivideByZero = 0x9A03,
    r6008NoSpaceForArguments = 0x9A08,
    r6009NoSpaceForEnvironment = 0x9A09,
    r6012IllegalNearPointer = 0x9A0C,
    r6013IllegalFarPointer = 0x9A0D,
    r6014ControlBreak = 0x9A0E,
    r6015UnexpectedInterrupt = 0x9A0F,
    runTimeErrorHead = 0x9AFF,
};

constexpr MessageId errorMessage(ErrorNumber number) {
    return static_cast<MessageId>(0x1000 + static_cast<int>(number));
}

}  // namespace bitrate
