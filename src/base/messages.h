#pragma once
// The system's own texts: error texts, the pieces of an error report, the return prompt,
// the break text and the retry notice. Static data, so that a fault can always be reported:
// a lookup allocates nothing and cannot fail.
#include <array>
#include <string_view>

#include "base/message_ids.h"

namespace bitrate {

struct MessageEntry {
    MessageId id;
    std::string_view text;  // 8-bit characters; a few carry CR LF line ends of their own
};

using MessageTable = std::array<MessageEntry, 74>;

// The table in its own order; the ids are unique.
const MessageTable& messageTable();

// The text of `id`. An id below 100 hex is an error number n and is looked up as
// 1000 hex + n; the first entry with that id gives the text; an id without an entry gives
// the text of 10FF hex, "Unprintable error".
std::string_view messageText(MessageId id);

}  // namespace bitrate
