#pragma once
// The keyboard: the keyboard terminal in raw mode, read one key at a time as the PC's pairs
// of character code and scan code, with the notes its hook leaves for the line editor. It is
// also the one source of the keys of typed lines, which come from standard input's bytes
// instead when standard input is not the console.
//
// Nothing typed is lost: the terminal is read one byte at a time and never beyond the key
// being decoded, so keys not yet taken stay in the terminal for whatever reads next (the
// timed pause, the next program), and leaving raw mode never discards them.
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <termios.h>

#include "platform/keyboard_decoder.h"
#include "platform/system_calls.h"
#include "platform/take_overs.h"

namespace bitrate {

// The terminal settings of the start, and whether ours are in force.
struct RawMode {
    int fd = -1;
    termios saved{};
    bool isRaw = false;
    // The bytes already waiting when ours came into force: typed under the saved settings,
    // which may have turned each CR into LF (ICRNL), so they are read with that undone.
    int typedBefore = 0;
};

// Non-canonical input, one byte at a time, without echo, signal keys, flow control or CR/NL
// translation (the break checking switched off); output is left as it was. Entered once:
// while raw, a second call changes nothing, so the saved settings stay those of the start.
// False where `fd` is no terminal.
bool enterRawMode(const SystemCalls& sys, RawMode& mode, int fd);

// Puts the saved settings back at once (TCSANOW, never a flush: keys still waiting reach the
// next program). Safe to call twice and from every ending; allocates nothing.
void restoreTerminalMode(const SystemCalls& sys, RawMode& mode);

// What the keyboard hook noticed as the keys came in.
struct KeyboardNotes {
    bool printerEchoKeySeen = false;  // Ctrl+PrtSc: printer echo is to be switched over
    bool pauseAskedFor = false;       // Ctrl+NumLock: keys are held back until one ends it
};

// Standard input that is not the console, whose bytes are the keys of typed lines.
struct RedirectedInput {
    int fd = -1;  // -1: typed lines take their keys from the keyboard
    // A regular file, whose reads never wait: read with no poll before them.
    bool regularFile = false;
    // Bytes the input surely holds (FIONREAD), less those read since; -1: not known. While
    // it is known, no byte needs the screen brought up to date before it.
    int bytesKnownWaiting = -1;
    // An LF right after a CR belongs to the same line end, even when the CR ended the
    // previous line.
    bool afterCarriageReturn = false;
    // Bytes came since the last line end: the end of the input ends that line first.
    bool lineBegun = false;
};

// The progressive keyboard protocol, which makes a terminal that speaks it say the PC's own
// keys (Ctrl+Break, Ctrl+PrtSc, Ctrl+NumLock, the lock keys). It is asked for once and never
// waited for: its answers are taken from the keys whenever they come, and in the final pause
// from what comes as an answer would (`takeAnswerOrKey`).
struct PcKeys {
    bool asked = false;      // the query went out
    bool supported = false;  // the terminal answered that it speaks the protocol
    bool answered = false;   // every answer has come (the device attributes, which come last)
    // Our flags are on the terminal's stack. Read by the fatal-fault path, which pops them
    // while they are pushed.
    volatile std::sig_atomic_t pushed = 0;
    std::int64_t askedAt = 0;  // when the query went out (monotonic nanoseconds)
    // Where in the terminal's input the answers can begin (a count of `Keyboard::bytesRead`):
    // behind the bytes typed before the query went out.
    std::uint64_t answersFrom = 0;
};

struct Keyboard {
    int fd = -1;  // the keyboard terminal; -1: there is no keyboard
    RawMode rawMode;
    KeyDecoder decoder;
    KeyboardNotes notes;
    PcKeys pcKeys;
    RedirectedInput lineInput;
    // Bytes the terminal surely holds: as many as it counted (FIONREAD), less those read
    // since; -1 once a wait found input but not how much. While it is known, keys are read
    // and tested for without asking the terminal again; once it is spent, the next key is
    // waited for in poll, beside the signals' wake-up pipe.
    int bytesKnownWaiting = -1;
    std::uint64_t bytesRead = 0;  // every byte taken from the terminal so far
    // Called each time a key is about to be waited for (from the keyboard or the redirected
    // input, whenever none is at hand), and again after a signal interrupted the wait:
    // brings the screen up to date and acts on the signal notes.
    std::function<void()> beforeWait;
};

// Takes over the terminal `fd` as the keyboard: raw mode, with the terminal's erase
// character as Backspace and its key strings (`loadTerminfo(TERM).keyStrings`). Where `fd`
// is -1 or no terminal, there is no keyboard (fd -1). Typed lines read `lineInputFd` where
// it is not -1 (standard input that is not the console), else the keyboard.
Keyboard openKeyboard(const SystemCalls& sys, int fd, const KeyStrings& keyStrings = {},
                      int lineInputFd = -1);

// Holds the keyboard's take-overs on `stack`: the terminal's settings, where they are ours
// (given back by `restoreTerminalMode`; a fatal fault puts the saved ones back), then the
// protocol's flags, which `readKey` pushes once the terminal answers (popped by `stopPcKeys`;
// a fatal fault pops them while they are pushed). Both are given back before a stop and
// taken again when the process continues.
void holdKeyboard(TakeOverStack& stack, Keyboard& keyboard);

// Sends the protocol's query (CSI ? u, then the device attributes' CSI c) to the keyboard's
// terminal: for a terminal the run addresses, which is both standard handles. Once an answer
// says the terminal speaks the protocol, `readKey` pushes our flags.
void askForPcKeys(const SystemCalls& sys, Keyboard& keyboard);
// Pushes our flags (disambiguated keys, alternate keys, every key as a sequence, its text),
// where the terminal speaks the protocol and they are not pushed already.
void startPcKeys(const SystemCalls& sys, Keyboard& keyboard);
// Pops our flags, where they are pushed: before the final pause (so that the key ending it
// reaches the shell in its ordinary form), before a stop, at every ending.
void stopPcKeys(const SystemCalls& sys, Keyboard& keyboard);

// Whether answers to the query may still come: it went out at most half a second ago (a
// terminal answers at once, but the answers may be on their way still when keys typed ahead
// have taken the dialogue to its end) and not every answer has come.
bool answersAwaited(const SystemCalls& sys, const Keyboard& keyboard);
// Whether bytes typed before the query went out are still waiting: the answers are behind
// them, out of reach of a reader that may not take keys.
bool keysWaitBeforeAnswers(const Keyboard& keyboard);

enum class TakenFromInput { answer, key, nothing };
// Reads the next answer or key from the terminal, for the final pause, which hands its key
// on unread and so reads only what may be an answer. An answer is noted without pushing our
// flags (the pause's key goes on in its ordinary form); a key is gone from the terminal.
// Nothing when no byte is waiting or the terminal is gone.
TakenFromInput takeAnswerOrKey(const SystemCalls& sys, Keyboard& keyboard);

// Throws away the keys typed so far (tcflush), as the return prompt does before it waits.
void discardWaitingKeys(const SystemCalls& sys, Keyboard& keyboard);

// Whether a key is waiting to be read. The count it asks the terminal for (FIONREAD) serves
// the reads that follow, until they have taken that many bytes.
bool keyWaiting(const SystemCalls& sys, Keyboard& keyboard);

// Reads the next key, waiting as long as needed. Ctrl+NumLock (Alt+S) never comes back: it
// starts the pause, which holds back every key until one other than Ins, Ctrl+Break and the
// keys that give no pair (Ctrl, Shift, Alt and the lock keys alone) ends it, and that one is
// held back as well. Ctrl+PrtSc (Alt+P) comes back as scan 72 and leaves its note. The
// protocol's answers and the keys that give no pair never come back.
// Empty when there is no keyboard or the terminal has hung up.
std::optional<KeyEvent> readKey(const SystemCalls& sys, Keyboard& keyboard);

// The next key of a typed line: `readKey`, or the next byte of the redirected input as a
// key. There a line ends at CR, at LF or at CR LF (each given as CR), and a zero byte is the
// character FE. A last line without a line end is ended as if by one; the end of the input
// then meets the next read. Empty at the end of the input or when it cannot be read.
std::optional<KeyEvent> readLineKey(const SystemCalls& sys, Keyboard& keyboard);

// Whether Ctrl+PrtSc was pressed since the last call.
bool takePrinterEchoNote(Keyboard& keyboard);

}  // namespace bitrate
