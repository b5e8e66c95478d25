#pragma once
// UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bitrate {

struct Utf8Character {
    char32_t code = 0;
    std::size_t length = 0;  // 0: the bytes at the position begin no character
};

// The character that begins at `position` of `text`.
constexpr Utf8Character utf8CharacterAt(std::string_view text, std::size_t position) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(position + i < text.size() ? text[position + i] : 0);
    };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0, lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (position + i >= text.size() || (byte(i) & 0xC0) != 0x80) return {};
        code = code << 6 | (byte(i) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

}  // namespace bitrate
