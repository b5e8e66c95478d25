// <term.h> defines a macro for every capability name (`columns`, `lines`, ...), so it is
// kept out of every other file, and comes after the headers that use such names.
#include "platform/terminfo.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <dlfcn.h>
#include <term.h>

namespace bitrate {
namespace {

// The terminal library, opened when a terminal's entry is first read and kept open: linked
// in, it would be loaded and bound at every start, a fifth of the instructions of a run that
// has no terminal (its input and output redirected, or an answer on the command line).
struct TerminalLibrary {
    decltype(&::setupterm) setUp = nullptr;
    decltype(&::tigetstr) stringOf = nullptr;
    decltype(&::tigetflag) flagOf = nullptr;
    decltype(&::tiparm) withParameters = nullptr;
    decltype(&::set_curterm) setCurrent = nullptr;
    decltype(&::del_curterm) remove = nullptr;
    TERMINAL** current = nullptr;
};

template <typename Pointer>
bool found(void* library, const char* name, Pointer& pointer) {
    pointer = reinterpret_cast<Pointer>(dlsym(library, name));
    return pointer != nullptr;
}

TerminalLibrary openTerminalLibrary() {
    // First by the path the build found it at, which spares the loader its search (as long
    // as the rest of opening the library), then by its soname wherever the loader looks.
    void* library = dlopen(BITRATE_TINFO_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = dlopen(BITRATE_TINFO_SONAME, RTLD_NOW | RTLD_LOCAL);
    TerminalLibrary t;
    if (library != nullptr && found(library, "setupterm", t.setUp) &&
        found(library, "tigetstr", t.stringOf) && found(library, "tigetflag", t.flagOf) &&
        found(library, "tiparm", t.withParameters) && found(library, "set_curterm", t.setCurrent) &&
        found(library, "del_curterm", t.remove) && found(library, "cur_term", t.current))
        return t;
    return {};
}

// Null where the library cannot be opened: every name is then one without an entry.
const TerminalLibrary* terminalLibrary() {
    static const TerminalLibrary library = openTerminalLibrary();
    return library.setUp != nullptr ? &library : nullptr;
}

// clang-format off
struct StringCapability {
    const char* name;
    std::string TerminalCapabilities::*member;
};
constexpr StringCapability stringCapabilities[] = {
    {"cup",   &TerminalCapabilities::cursorAddress},
    {"clear", &TerminalCapabilities::clearScreen},
    {"el",    &TerminalCapabilities::clearToLineEnd},
    {"cub1",  &TerminalCapabilities::cursorLeft},
    {"cuf1",  &TerminalCapabilities::cursorRight},
    {"cub",   &TerminalCapabilities::cursorLeftBy},
    {"cuf",   &TerminalCapabilities::cursorRightBy},
    {"dch1",  &TerminalCapabilities::deleteCharacter},
    {"dch",   &TerminalCapabilities::deleteCharacters},
    {"ich1",  &TerminalCapabilities::insertCharacter},
    {"ich",   &TerminalCapabilities::insertCharacters},
    {"civis", &TerminalCapabilities::cursorInvisible},
    {"cnorm", &TerminalCapabilities::cursorNormal},
    {"cvvis", &TerminalCapabilities::cursorVeryVisible},
    {"csr",   &TerminalCapabilities::scrollRegion},
    {"ind",   &TerminalCapabilities::scrollForward},
};

struct FlagCapability {
    const char* name;
    bool TerminalCapabilities::*member;
};
constexpr FlagCapability flagCapabilities[] = {
    {"am",   &TerminalCapabilities::autoMargins},
    {"xenl", &TerminalCapabilities::wrapIsDeferred},
};
// clang-format on

// An absent capability is a null pointer, a name that is no string capability (char*)-1.
const char* presentString(const TerminalLibrary& library, const char* name) {
    const char* value = library.stringOf(const_cast<char*>(name));
    return reinterpret_cast<std::intptr_t>(value) == -1 ? nullptr : value;
}

// terminfo padding ("$<5>") is for real serial lines; a delay of ours would only slow.
std::string withoutPadding(const char* capability) {
    std::string out;
    if (capability == nullptr) return out;
    for (const char* p = capability; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != '\0' && *end != '>') ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// Whether every parameter the capability takes is a number. %s and %l take a string, which
// the library reads as a pointer from the integer it is given: the run would crash. Besides
// %% a directive is %'c' (a character), %{n} (a number), or printf-like:
// %[:flags][width][.precision] and its letter, where the flags "-+ " need the colon (%- and
// %+ are arithmetic).
bool takesNumbersOnly(std::string_view capability) {
    constexpr auto npos = std::string_view::npos;
    for (std::size_t at = capability.find('%'); at != npos; at = capability.find('%', at)) {
        ++at;
        if (at == capability.size()) break;
        const char directive = capability[at];
        if (directive == '%') {
            ++at;
        } else if (directive == '\'') {
            at += 3;
        } else if (directive == '{') {
            at = capability.find('}', at);
        } else {
            if (directive == ':') at = capability.find_first_not_of("-+# ", at + 1);
            at = capability.find_first_not_of("#0123456789.", at);
            if (at == npos) break;
            if (capability[at] == 's' || capability[at] == 'l') return false;
        }
    }
    return true;
}

TerminalCapabilities readCapabilities(const TerminalLibrary& library) {
    TerminalCapabilities caps;
    const TerminalCapabilities ansi = ansiCapabilities();
    for (const StringCapability& entry : stringCapabilities) {
        std::string value = withoutPadding(presentString(library, entry.name));
        if (takesNumbersOnly(value)) {
            caps.*entry.member = std::move(value);
        } else {
            caps.*entry.member = ansi.*entry.member;
        }
    }
    for (const FlagCapability& entry : flagCapabilities) {
        caps.*entry.member = library.flagOf(const_cast<char*>(entry.name)) == 1;
    }
    caps.cursorShapes = !withoutPadding(presentString(library, "Ss")).empty();
    return caps;
}

KeyStrings readKeyStrings(const TerminalLibrary& library) {
    KeyStrings strings;
    for (const char* name : keyCapabilityNames()) {
        const char* value = presentString(library, name);
        if (value != nullptr && *value != '\0') strings.emplace(name, value);
    }
    return strings;
}

// The plain form of almost every parameterised capability: bytes as they are, %i, %p1 or %p2
// each followed by %d, and %%. Formatted here, as tiparm would: tiparm costs well over a
// thousand instructions a call, and the renderer weighs several ways to every place it moves
// to. Any other form (stack arithmetic, conditions, %c, widths) is left to tiparm.
std::optional<std::string> formattedPlainly(std::string_view capability, int first, int second) {
    int parameters[] = {first, second};
    std::string out;  // a motion is short enough to need no allocation
    for (std::size_t at = 0; at < capability.size();) {
        // The bytes up to the next directive go in as one run.
        const std::size_t percent = std::min(capability.find('%', at), capability.size());
        out.append(capability.substr(at, percent - at));
        if (percent == capability.size()) break;
        const std::string_view rest = capability.substr(percent + 1);
        if (rest.starts_with('%')) {
            out += '%';
            at = percent + 2;
        } else if (rest.starts_with('i')) {
            ++parameters[0];
            ++parameters[1];
            at = percent + 2;
        } else if (rest.starts_with("p1%d") || rest.starts_with("p2%d")) {
            char digits[12];
            const auto written =
                std::to_chars(digits, digits + sizeof digits, parameters[rest[1] - '1']);
            out.append(digits, written.ptr);
            at = percent + 5;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

TerminalCapabilities ansiCapabilities() {
    return TerminalCapabilities{
        .cursorAddress = "\x1b[%i%p1%d;%p2%dH",
        .clearScreen = "\x1b[H\x1b[2J",
        .clearToLineEnd = "\x1b[K",
        .cursorLeft = "\b",
        .cursorRight = "\x1b[C",
        .cursorLeftBy = "\x1b[%p1%dD",
        .cursorRightBy = "\x1b[%p1%dC",
        .deleteCharacter = "\x1b[P",
        .deleteCharacters = "\x1b[%p1%dP",
        .insertCharacter = "\x1b[@",
        .insertCharacters = "\x1b[%p1%d@",
        .cursorInvisible = "\x1b[?25l",
        .cursorNormal = "\x1b[?25h",
        .cursorVeryVisible = {},  // DECSCUSR shows insert mode
        .scrollRegion = "\x1b[%i%p1%d;%p2%dr",
        .scrollForward = "\n",
        .autoMargins = true,
        .wrapIsDeferred = true,
        .cursorShapes = true,
    };
}

TerminfoEntry loadTerminfo(const char* term) {
    // No type at all, or one that says it is none in particular: the text in order.
    const std::string_view name = term != nullptr ? term : "";
    if (name.empty() || name == "unknown") return {};
    // No descriptor: the entry is only read, the terminal's modes and size are not touched;
    // the terminfo state of before is put back once it is read.
    const TerminalLibrary* const library = terminalLibrary();
    TERMINAL* const before = library != nullptr ? *library->current : nullptr;
    int status = 0;
    if (library == nullptr || library->setUp(term, -1, &status) != 0 || status != 1) {
        // A refused entry may be left loaded.
        TERMINAL* const refused = library != nullptr ? library->setCurrent(before) : nullptr;
        if (refused != nullptr && refused != before) library->remove(refused);
        // An entry found but refused (generic, gn, or a hard-copy terminal) fails with
        // status 1, one not found with 0. (ncurses reports a generic entry without cup as
        // not found: that one gets the ANSI sequences, unless it is named "unknown".)
        if (status == 1 || name == "dumb") return {};
        return {ansiCapabilities(), {}};
    }
    // An entry without cup (dumb) cannot place the cursor: the renderer writes in order.
    TerminfoEntry entry{readCapabilities(*library), readKeyStrings(*library)};
    TERMINAL* const loaded = library->setCurrent(before);
    library->remove(loaded);
    return entry;
}

std::string withParameters(const std::string& capability, int first, int second) {
    if (std::optional<std::string> plain = formattedPlainly(capability, first, second))
        return *std::move(plain);
    const TerminalLibrary* const library = terminalLibrary();
    if (library == nullptr || !takesNumbersOnly(capability)) return {};
    // Each of the nine parameters a capability may name is given, so that none is read
    // from beyond the arguments passed.
    const char* text =
        library->withParameters(capability.c_str(), first, second, 0, 0, 0, 0, 0, 0, 0);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace bitrate
