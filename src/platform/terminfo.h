#pragma once
// The terminal's terminfo entry, read once when the run starts: the output capabilities for
// the renderer and the key strings for the keyboard decoder. The one place that reads the
// terminfo database; every other file is kept free of the terminal library.
#include <string>

#include "platform/keyboard_decoder.h"

namespace bitrate {

// The sequences this terminal understands, in terminfo's own notation (parameters are
// filled in with `withParameters`). An empty string: the terminal lacks it. A capability
// more is a member here, a row in the loader's table and its plain ANSI form.
struct TerminalCapabilities {
    std::string cursorAddress;      // cup
    std::string clearScreen;        // clear
    std::string clearToLineEnd;     // el
    std::string cursorLeft;         // cub1: one column left (never used from the first column)
    std::string cursorRight;        // cuf1
    std::string cursorLeftBy;       // cub: n columns left
    std::string cursorRightBy;      // cuf
    std::string deleteCharacter;    // dch1: the rest of the row moves left, a blank comes in
    std::string deleteCharacters;   // dch: the same by n
    std::string insertCharacter;    // ich1: the rest of the row moves right from a blank
    std::string insertCharacters;   // ich
    std::string cursorInvisible;    // civis
    std::string cursorNormal;       // cnorm
    std::string cursorVeryVisible;  // cvvis: insert mode's cue where DECSCUSR is not understood
    std::string scrollRegion;       // csr
    std::string scrollForward;      // ind
    bool autoMargins = false;       // am: writing the last column may wrap
    bool wrapIsDeferred = false;    // xenl: the wrap waits for the next character
    bool cursorShapes = false;      // DECSCUSR is understood (terminfo Ss, or the plain ANSI set)
    // Without cursor addressing (TERM=dumb) the text is written in order, with no escape
    // sequences at all.
    bool canPlaceCursor() const { return !cursorAddress.empty(); }
    friend bool operator==(const TerminalCapabilities&, const TerminalCapabilities&) = default;
};

// The plain ANSI sequences, for a terminal without a terminfo entry.
TerminalCapabilities ansiCapabilities();

struct TerminfoEntry {
    TerminalCapabilities capabilities;
    KeyStrings keyStrings;  // the keys the decoder knows that the entry names
};

// The entry of `term` (the TERM setting), and the key strings it names. Where `term` is
// null, empty or "unknown", or its entry is refused as generic (gn), no capabilities at all;
// an entry without cup (dumb) has no cursor addressing either: both get the text in order.
// Where `term` names no installed entry (or one the terminal library finds corrupt, or the
// library cannot be opened), the plain ANSI capabilities and no key strings. A capability
// of the entry that takes a string parameter is replaced by its plain ANSI form.
TerminfoEntry loadTerminfo(const char* term);

// A capability with its two parameters filled in (tiparm): rows and columns count from 0.
// Empty for one that takes a string parameter (%s, %l), which the loader never keeps.
std::string withParameters(const std::string& capability, int first, int second);

}  // namespace bitrate
