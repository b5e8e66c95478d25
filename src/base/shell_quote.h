#pragma once
// A value quoted for a message as a POSIX shell would read it back, so that whatever bytes
// it holds cannot act on the terminal that shows the message: 'abc'; "it's" where nothing
// else needs care; a control character, a byte that is not UTF-8 and a C1 control in
// $'...' with their escapes ('a'$'\033'']52'). The form of GNU coreutils' messages.
#include <string>
#include <string_view>

namespace bitrate {

std::string quotedValue(std::string_view value);

}  // namespace bitrate
