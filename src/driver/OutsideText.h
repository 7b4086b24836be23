#pragma once

// Text from outside the program (its arguments, file and folder names, the
// environment's) as it goes into one line of the call log or the refusal
// text: valid UTF-8 stays as it is, readable, but every control character
// (C0, DEL, C1, and the line and paragraph separators U+2028 and U+2029, which
// a text view breaks lines at) and every byte that is not part of valid UTF-8
// becomes \xNN, byte by byte. No such text can so end a line or start one.
// Qt-free, for the driver layer's texts and the log's header alike.

#include <string>
#include <string_view>

namespace outsidetext {

std::string readable(std::string_view bytes);

} // namespace outsidetext
