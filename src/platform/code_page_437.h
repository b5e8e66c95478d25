#pragma once
// The PC's character set: each 8-bit code of the screen and the keyboard is a code page 437
// glyph. The renderer draws codes as these glyphs; the keyboard maps typed characters back.
#include <cstdint>
#include <optional>

namespace bitrate {

// The Unicode glyph of a code; 01 to 1F and 7F are the PC's symbols (01 is U+263A),
// 00 is U+0000 and FF is U+00A0, both drawn as a blank.
char32_t unicodeOfCode(std::uint8_t code);

// The code of a typed Unicode character, if code page 437 has it: U+00A0 (a no-break
// space) is FF, a character like any other. 00 is never given: the byte 00 is a key of its own.
std::optional<std::uint8_t> codeOfUnicode(char32_t character);

// Writes the UTF-8 form of a character into `out` (at least 4 bytes); returns the count.
int encodeUtf8(char32_t character, char* out);

}  // namespace bitrate
