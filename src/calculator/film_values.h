#pragma once
// The film's values as the command line gives them: a running time (`1:30:00`, `90m`,
// `5400`), audio tracks (`128,192`) and a size (`700`, `4.7GB`, `dvd5`). Every number in
// them is read as the dialogue reads an answer, by the same code, so that what the dialogue
// refuses is refused here too.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "calculator/bitrate_arithmetic.h"
#include "calculator/exact_decimal.h"

namespace bitrate {

// A value that cannot be read, with what the message says about it ("invalid size '1E39'
// (Overflow)"). An arithmetic fault in a value's own steps is a `RunTimeError` instead.
struct ValueRefusal {
    std::string what;
};

// What a value may be, beyond a number with a digit: a running time's field, an audio rate
// or a reserve cannot be negative; a frame's side and its rate cannot be zero either.
enum class ValueRange : std::uint8_t { any, notNegative, positive };

// One number of a value, read as the dialogue reads a typed answer, of at most 255
// characters and with a digit before any exponent, in `range`: `kind` and `whole` name the
// value in a refusal. Where `exact` is given, the number exactly as written goes there too
// (each function below does the same with its `exact` value).
Single readNumber(const FpuBackend& fpu, std::string_view number, std::string_view kind,
                  std::string_view whole, ValueRange range, ExactDecimal* exact = nullptr);

// `[[H:]M:]S`, `NhNmNs` with any of the parts, or a plain number of seconds, into `hours`,
// `minutes` and `seconds`: none negative, not all zero. Exactly: the seconds of them all.
void readTime(const FpuBackend& fpu, std::string_view text, BitrateVariables& variables,
              ExactDecimal* seconds = nullptr);

// Every track of the comma lists, none negative, summed in the extended format and stored
// once; exactly, their sum.
Single readAudio(const FpuBackend& fpu, std::span<const std::string_view> lists,
                 ExactDecimal* exact = nullptr);

// Megabytes of 1024 x 1024 bytes: a number alone is megabytes, as in the dialogue (with `si`,
// of 1,000,000 bytes); with a unit, fileMegabytes <- N x unit bytes / 1048576 in one step;
// a medium by its name gives its bytes / 1048576. A hexadecimal number's last B is a digit,
// not the unit of bytes.
// Exactly: the size in bytes.
Single readSizeMegabytes(const FpuBackend& fpu, std::string_view text, std::string_view kind,
                         ValueRange range, bool si, ExactDecimal* bytes = nullptr);

// A unit of size, or a medium, by its name and its bytes.
struct SizeUnit {
    std::string_view name;
    std::uint64_t bytes;
};

// The units a number of a size may be followed by (K ... T, KiB ... TiB, kB ... TB).
std::span<const SizeUnit> sizeUnits();
// The media a size may name, with their capacity.
std::span<const SizeUnit> mediaPresets();

// The bytes of a size unit by its name (`B` is one byte), or 0 for a name that is none.
std::uint64_t unitBytes(std::string_view name);

// Megabytes <- bytes / 1048576, stored once.
Single megabytesOfBytes(const FpuBackend& fpu, std::uint64_t bytes);

}  // namespace bitrate
