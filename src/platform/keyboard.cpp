#include "platform/keyboard.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/signals.h"

namespace bitrate {
namespace {

enum class ByteWait { ready, timedOut, failed };

// The protocol's query, then the device attributes request that every terminal answers: an
// answer to the second alone means the protocol is not spoken.
constexpr std::string_view pcKeysQuery = "\x1b[?u\x1b[c";
// Flags 1 (disambiguate), 4 (alternate keys: the US layout's key beside the typed one),
// 8 (every key as a sequence, the modifier and lock keys alone too), 16 (associated text).
constexpr std::string_view pcKeysPush = "\x1b[>29u";
constexpr std::string_view pcKeysPop = "\x1b[<u";
// A terminal answers the query at once, but the answers may still be on their way when the
// keys typed ahead have taken the dialogue to its end: they are looked for this long.
constexpr int answerPatienceMilliseconds = 500;
constexpr std::int64_t nanosecondsPerMillisecond = 1'000'000;

// The bytes waiting in the terminal: the count kept, or asked for when there is none.
int bytesWaitingIn(const SystemCalls& sys, Keyboard& keyboard) {
    if (keyboard.bytesKnownWaiting < 0) {
        int count = 0;
        keyboard.bytesKnownWaiting =
            sys.bytesWaiting(keyboard.fd, &count) == 0 ? std::max(count, 0) : 0;
    }
    return keyboard.bytesKnownWaiting;
}

// Waits in poll, beside the signals' wake-up pipe, for input on the keyboard terminal; how
// many bytes are waiting afterwards is not known.
int pollKeyboard(const SystemCalls& sys, Keyboard& keyboard, int timeoutMilliseconds) {
    pollfd terminal{keyboard.fd, POLLIN, 0};
    const int result = pollOnce(sys, &terminal, 1, timeoutMilliseconds);
    keyboard.bytesKnownWaiting = -1;
    return result;
}

// Waits for the first byte of a key, once none is waiting: the screen is brought up to date
// when the user can look at it, not after every key typed ahead.
ByteWait waitForKeyStart(const SystemCalls& sys, Keyboard& keyboard) {
    for (;;) {
        if (keyboard.beforeWait) keyboard.beforeWait();
        const int result = pollKeyboard(sys, keyboard, -1);
        if (result > 0) return ByteWait::ready;
        if (result < 0) return ByteWait::failed;
    }
}

// Waits at most the Esc timeout for the next byte of a key begun. An interrupted poll is
// polled again for what is left of the time.
ByteWait waitForKeyContinuation(const SystemCalls& sys, Keyboard& keyboard) {
    const std::int64_t deadline =
        sys.monotonicNanoseconds() + escTimeoutMilliseconds * nanosecondsPerMillisecond;
    for (;;) {
        const std::int64_t remaining = deadline - sys.monotonicNanoseconds();
        if (remaining <= 0) return ByteWait::timedOut;
        const auto timeout = static_cast<int>((remaining + nanosecondsPerMillisecond - 1) /
                                              nanosecondsPerMillisecond);
        const int result = pollKeyboard(sys, keyboard, timeout);
        if (result > 0) return ByteWait::ready;
        if (result < 0) return ByteWait::failed;
    }
}

// A byte of the terminal as it was typed: an LF among the bytes typed before raw mode was
// an Enter (CR) where the saved settings turn CR into LF.
std::uint8_t asTyped(RawMode& mode, std::uint8_t byte) {
    if (mode.typedBefore == 0) return byte;
    --mode.typedBefore;
    const bool crBecameLf = (mode.saved.c_iflag & ICRNL) != 0;
    return crBecameLf && byte == '\n' ? std::uint8_t{'\r'} : byte;
}

// Reads bytes, one at a time, until the decoder completes a key. Empty when the terminal
// is gone (end of file or a read error).
std::optional<DecodeStep> readDecodeStep(const SystemCalls& sys, Keyboard& keyboard) {
    if (const std::optional<KeyEvent> queued = takeQueuedKey(keyboard.decoder)) {
        return DecodeStep{Decoded::key, *queued};
    }
    for (;;) {
        std::optional<std::uint8_t> byte = takeHeldByte(keyboard.decoder);
        if (!byte) {
            if (bytesWaitingIn(sys, keyboard) == 0) {
                const ByteWait wait = midKey(keyboard.decoder)
                                          ? waitForKeyContinuation(sys, keyboard)
                                          : waitForKeyStart(sys, keyboard);
                if (wait == ByteWait::timedOut) return decodeAfterTimeout(keyboard.decoder);
                if (wait == ByteWait::failed) return std::nullopt;
            }
            std::uint8_t read = 0;
            const ssize_t count = readRetrying(sys, keyboard.fd, &read, 1);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                keyboard.bytesKnownWaiting = 0;  // another reader took them
                continue;
            }
            if (count != 1) return std::nullopt;
            ++keyboard.bytesRead;
            if (keyboard.bytesKnownWaiting > 0) --keyboard.bytesKnownWaiting;
            byte = asTyped(keyboard.rawMode, read);
        }
        const DecodeStep step = feedByte(keyboard.decoder, *byte);
        if (step.what != Decoded::nothingYet) return step;
    }
}

// During the pause Ins (with any shift key) and Ctrl+Break have no effect, nor have the keys
// that give no pair (a shift key, Caps Lock, Num Lock and Scroll Lock alone, which a legacy
// terminal does not even send). Ctrl+NumLock again changes nothing.
bool endsPause(const DecodeStep& step) {
    if (step.what != Decoded::key) return false;
    constexpr std::uint8_t insertScans[] = {0x52, 0x92, 0xA2};  // Ins, Ctrl+Ins, Alt+Ins
    return step.key.character != 0 || std::find(std::begin(insertScans), std::end(insertScans),
                                                step.key.scan) == std::end(insertScans);
}

// Notes what an answer to the protocol's query says; false for a key.
bool takeAnswer(Keyboard& keyboard, const DecodeStep& step) {
    PcKeys& keys = keyboard.pcKeys;
    if (step.what == Decoded::keyFlagsAnswer) {
        keys.supported = keys.asked;
        return true;
    }
    if (step.what == Decoded::attributesAnswer) {
        keys.answered = true;
        return true;
    }
    return false;
}

// A regular file's read never waits, so no wait sees a signal's note: the notes are looked
// at after each of its bytes instead.
void actOnSignalNotesLeft(const SystemCalls& sys) {
    const SignalNotes& notes = signalNotes();
    if (notes.terminateBy != 0 || notes.stopAsked != 0 || notes.resumed != 0 || notes.resized != 0)
        sys.afterInterrupt(sys.interruptContext);
}

// One byte of the redirected input. Once none is known to be waiting, the screen is brought
// up to date first, as the byte may have to be waited for.
ssize_t readLineInputByte(const SystemCalls& sys, Keyboard& keyboard, std::uint8_t* byte) {
    RedirectedInput& input = keyboard.lineInput;
    if (input.regularFile) {
        const ssize_t count = readRetrying(sys, input.fd, byte, 1);
        actOnSignalNotesLeft(sys);
        return count;
    }
    if (input.bytesKnownWaiting <= 0) {
        int waiting = 0;
        input.bytesKnownWaiting =
            sys.bytesWaiting(input.fd, &waiting) == 0 ? std::max(waiting, 0) : 0;
        if (input.bytesKnownWaiting == 0 && keyboard.beforeWait) keyboard.beforeWait();
    }
    const ssize_t count = readWhenReady(sys, input.fd, byte, 1);
    if (input.bytesKnownWaiting > 0) --input.bytesKnownWaiting;
    return count;
}

// The terminal's settings: given back before a stop, and ours again once continued.
void giveBackTerminalSettings(SystemCalls& sys, void* context) {
    restoreTerminalMode(sys, static_cast<Keyboard*>(context)->rawMode);
}
bool suspendTerminalSettings(SystemCalls& sys, void* context) {
    RawMode& mode = static_cast<Keyboard*>(context)->rawMode;
    const bool wasRaw = mode.isRaw;
    restoreTerminalMode(sys, mode);
    return wasRaw;
}
void resumeTerminalSettings(SystemCalls& sys, void* context, bool suspended) {
    Keyboard& keyboard = *static_cast<Keyboard*>(context);
    if (suspended) enterRawMode(sys, keyboard.rawMode, keyboard.fd);
}
constexpr Guard terminalSettingsGuard{giveBackTerminalSettings, suspendTerminalSettings,
                                      resumeTerminalSettings};

// The protocol's flags: popped before a stop, and pushed again once continued.
void giveBackPcKeys(SystemCalls& sys, void* context) {
    stopPcKeys(sys, *static_cast<Keyboard*>(context));
}
bool suspendPcKeys(SystemCalls& sys, void* context) {
    Keyboard& keyboard = *static_cast<Keyboard*>(context);
    const bool wasPushed = keyboard.pcKeys.pushed != 0;
    stopPcKeys(sys, keyboard);
    return wasPushed;
}
void resumePcKeys(SystemCalls& sys, void* context, bool suspended) {
    if (suspended) startPcKeys(sys, *static_cast<Keyboard*>(context));
}
constexpr Guard pcKeysGuard{giveBackPcKeys, suspendPcKeys, resumePcKeys};

}  // namespace

bool enterRawMode(const SystemCalls& sys, RawMode& mode, int fd) {
    if (mode.isRaw) return true;
    termios settings{};
    if (fd < 0 || sys.getAttributes(fd, &settings) != 0) return false;
    mode.fd = fd;
    mode.saved = settings;
    settings.c_iflag &=
        ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
    settings.c_cflag |= CS8;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (setAttributesRetrying(sys, fd, TCSANOW, &settings) != 0) return false;
    mode.isRaw = true;
    // Counted once non-canonical: before, the terminal counts only whole lines.
    int waiting = 0;
    mode.typedBefore = sys.bytesWaiting(fd, &waiting) == 0 ? std::max(waiting, 0) : 0;
    return true;
}

void restoreTerminalMode(const SystemCalls& sys, RawMode& mode) {
    if (!mode.isRaw) return;
    mode.isRaw = false;
    setAttributesRetrying(sys, mode.fd, TCSANOW, &mode.saved);
}

Keyboard openKeyboard(const SystemCalls& sys, int fd, const KeyStrings& keyStrings,
                      int lineInputFd) {
    Keyboard keyboard;
    keyboard.lineInput.fd = lineInputFd;
    keyboard.lineInput.regularFile = lineInputFd >= 0 && isRegularFile(sys, lineInputFd);
    if (fd < 0) return keyboard;  // no terminal, no key to decode: the decoder is not built
    // Built before the terminal goes raw: memory that runs out here leaves it as it was.
    KeyDecoder decoder = makeKeyDecoder(0x7F, keyStrings);
    if (!enterRawMode(sys, keyboard.rawMode, fd)) return keyboard;
    keyboard.fd = fd;
    keyboard.decoder = std::move(decoder);
    setEraseCharacter(keyboard.decoder, keyboard.rawMode.saved.c_cc[VERASE]);
    return keyboard;
}

void holdKeyboard(TakeOverStack& stack, Keyboard& keyboard) {
    if (keyboard.fd < 0) return;
    const RawMode& mode = keyboard.rawMode;
    FaultRestore settings;
    settings.settingsFd = mode.fd;
    settings.settings = mode.saved;
    holdTakeOver(stack, {&terminalSettingsGuard, &keyboard, settings});
    FaultRestore pop = faultBytes(keyboard.fd, pcKeysPop);
    pop.onlyWhile = &keyboard.pcKeys.pushed;
    holdTakeOver(stack, {&pcKeysGuard, &keyboard, pop});
}

void askForPcKeys(const SystemCalls& sys, Keyboard& keyboard) {
    PcKeys& keys = keyboard.pcKeys;
    if (keyboard.fd < 0 || keys.asked) return;
    // Counted before the query goes out, as a terminal may answer before the writer runs
    // again. The count serves the first reads too.
    keys.answersFrom =
        keyboard.bytesRead + static_cast<std::uint64_t>(bytesWaitingIn(sys, keyboard));
    keys.asked = writeAll(sys, keyboard.fd, pcKeysQuery.data(), pcKeysQuery.size()) >= 0;
    keys.askedAt = sys.monotonicNanoseconds();
}

void startPcKeys(const SystemCalls& sys, Keyboard& keyboard) {
    PcKeys& keys = keyboard.pcKeys;
    if (keyboard.fd < 0 || !keys.supported || keys.pushed) return;
    // Noted first: a fault during the write still pops what may have reached the terminal.
    keys.pushed = 1;
    writeAll(sys, keyboard.fd, pcKeysPush.data(), pcKeysPush.size());
}

void stopPcKeys(const SystemCalls& sys, Keyboard& keyboard) {
    PcKeys& keys = keyboard.pcKeys;
    if (!keys.pushed) return;
    // Still pushed while the pop is written: an ending that a signal brings while the write
    // waits for room hands everything back from within it, the pop included.
    writeAll(sys, keyboard.fd, pcKeysPop.data(), pcKeysPop.size());
    keys.pushed = 0;
}

bool answersAwaited(const SystemCalls& sys, const Keyboard& keyboard) {
    const PcKeys& keys = keyboard.pcKeys;
    return keys.asked && !keys.answered &&
           sys.monotonicNanoseconds() - keys.askedAt <
               answerPatienceMilliseconds * nanosecondsPerMillisecond;
}

bool keysWaitBeforeAnswers(const Keyboard& keyboard) {
    return keyboard.bytesRead < keyboard.pcKeys.answersFrom;
}

TakenFromInput takeAnswerOrKey(const SystemCalls& sys, Keyboard& keyboard) {
    keyboard.bytesKnownWaiting = -1;  // the caller counted for itself since
    if (!keyWaiting(sys, keyboard)) return TakenFromInput::nothing;
    const std::optional<DecodeStep> step = readDecodeStep(sys, keyboard);
    if (!step) return TakenFromInput::nothing;
    return takeAnswer(keyboard, *step) ? TakenFromInput::answer : TakenFromInput::key;
}

void discardWaitingKeys(const SystemCalls& sys, Keyboard& keyboard) {
    if (keyboard.fd < 0) return;
    sys.discardInput(keyboard.fd);
    keyboard.rawMode.typedBefore = 0;
    keyboard.pcKeys.answersFrom = keyboard.bytesRead;
    dropQueuedKeys(keyboard.decoder);
    keyboard.bytesKnownWaiting = -1;
}

bool keyWaiting(const SystemCalls& sys, Keyboard& keyboard) {
    if (keyboard.fd < 0) return false;
    if (holdsInput(keyboard.decoder)) return true;
    return bytesWaitingIn(sys, keyboard) > 0;
}

std::optional<KeyEvent> readKey(const SystemCalls& sys, Keyboard& keyboard) {
    if (keyboard.fd < 0) return std::nullopt;
    for (;;) {
        const std::optional<DecodeStep> step = readDecodeStep(sys, keyboard);
        if (!step) return std::nullopt;
        if (takeAnswer(keyboard, *step)) {
            startPcKeys(sys, keyboard);
            continue;
        }
        if (step->what == Decoded::noKey) continue;
        if (keyboard.notes.pauseAskedFor) {
            if (endsPause(*step)) keyboard.notes.pauseAskedFor = false;
            continue;
        }
        if (step->what == Decoded::pauseKey) {
            keyboard.notes.pauseAskedFor = true;
            continue;
        }
        if (step->key == ctrlPrintScreenKey) keyboard.notes.printerEchoKeySeen = true;
        return step->key;
    }
}

std::optional<KeyEvent> readLineKey(const SystemCalls& sys, Keyboard& keyboard) {
    RedirectedInput& input = keyboard.lineInput;
    if (input.fd < 0) return readKey(sys, keyboard);
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t count = readLineInputByte(sys, keyboard, &byte);
        if (count == 0 && input.lineBegun)
            byte = '\r';  // the last line had no line end
        else if (count != 1)
            return std::nullopt;
        const bool afterCarriageReturn = input.afterCarriageReturn;
        input.afterCarriageReturn = byte == '\r';
        if (byte == '\n') {
            if (afterCarriageReturn) continue;
            byte = '\r';
        }
        if (byte == 0) byte = 0xFE;
        input.lineBegun = byte != '\r';
        return KeyEvent{byte, 0};
    }
}

bool takePrinterEchoNote(Keyboard& keyboard) {
    const bool seen = keyboard.notes.printerEchoKeySeen;
    keyboard.notes.printerEchoKeySeen = false;
    return seen;
}

}  // namespace bitrate
