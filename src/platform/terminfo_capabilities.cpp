// The one place that reads the terminfo database. <term.h> defines a macro for every
// capability name (`columns`, `lines`, ...), so it is kept out of every other file, and
// comes after the headers that use such names.
#include "platform/terminal_renderer.h"

#include <term.h>

namespace bitrate {
namespace {

// terminfo padding ("$<5>") is for real serial lines; a delay of ours would only slow.
std::string withoutPadding(const char* capability) {
    std::string out;
    if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return out;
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

std::string stringCapability(const char* name) {
    return withoutPadding(tigetstr(const_cast<char*>(name)));
}

bool flagCapability(const char* name) { return tigetflag(const_cast<char*>(name)) == 1; }

}  // namespace

std::string withParameters(const std::string& capability, int first, int second) {
    const char* text = tiparm(capability.c_str(), first, second);
    return text != nullptr ? std::string(text) : std::string();
}

TerminalCapabilities loadCapabilities(const char* term) {
    if (term == nullptr || *term == '\0') return ansiCapabilities();
    int status = 0;
    // No descriptor: the entry is only read, the terminal's modes and size are not touched.
    if (setupterm(term, -1, &status) != 0 || status != 1) return ansiCapabilities();
    TerminalCapabilities caps;
    caps.cursorAddress = stringCapability("cup");
    caps.clearScreen = stringCapability("clear");
    caps.clearToLineEnd = stringCapability("el");
    caps.cursorInvisible = stringCapability("civis");
    caps.cursorNormal = stringCapability("cnorm");
    caps.scrollRegion = stringCapability("csr");
    caps.scrollForward = stringCapability("ind");
    caps.autoMargins = flagCapability("am");
    caps.wrapIsDeferred = flagCapability("xenl");
    caps.cursorShapes = !stringCapability("Ss").empty();
    del_curterm(cur_term);
    return caps;
}

}  // namespace bitrate
