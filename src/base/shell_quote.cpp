#include "base/shell_quote.h"

#include "base/utf8.h"

namespace bitrate {
namespace {

// The bytes at `position` that are shown as escapes, or 0 where a character is shown as it
// is: a control character (C0, DEL or C1) is one, a byte that begins no character another.
std::size_t escapedLength(std::string_view value, std::size_t position) {
    const Utf8Character character = utf8CharacterAt(value, position);
    if (character.length == 0) return 1;
    const char32_t c = character.code;
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    return control ? character.length : 0;
}

void appendEscape(std::string& out, unsigned char byte) {
    constexpr std::string_view named = "abtnvfr";  // \a is 7 ... \r is 13
    if (byte >= 7 && byte <= 13) {
        out += '\\';
        out += named[byte - 7];
        return;
    }
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string quotedValue(std::string_view value) {
    bool escapes = false, singleQuote = false, unsafeInDoubleQuotes = false;
    for (std::size_t p = 0; p < value.size();) {
        const std::size_t escaped = escapedLength(value, p);
        escapes = escapes || escaped > 0;
        singleQuote = singleQuote || value[p] == '\'';
        unsafeInDoubleQuotes = unsafeInDoubleQuotes ||
                               std::string_view("\"$`\\!").find(value[p]) != std::string_view::npos;
        p += escaped > 0 ? escaped : utf8CharacterAt(value, p).length;
    }
    if (singleQuote && !escapes && !unsafeInDoubleQuotes) {
        return "\"" + std::string(value) + "\"";
    }
    std::string out = "'";
    bool inEscapes = false;  // within $'...'
    for (std::size_t p = 0; p < value.size();) {
        const std::size_t escaped = escapedLength(value, p);
        if (escaped > 0) {
            if (!inEscapes) out += "'$'";
            inEscapes = true;
            for (std::size_t i = 0; i < escaped; ++i) {
                appendEscape(out, static_cast<unsigned char>(value[p + i]));
            }
            p += escaped;
            continue;
        }
        const std::size_t length = utf8CharacterAt(value, p).length;
        if (value[p] == '\'') {
            out += "'\\''";  // out of either quoting, an escaped quote, back into '...'
        } else {
            if (inEscapes) out += "''";
            out.append(value.substr(p, length));
        }
        inEscapes = false;
        p += length;
    }
    return out + "'";
}

}  // namespace bitrate
