#pragma once
// Digest and escaping helpers the application builds names and addresses with.
#include <string>
#include <string_view>

namespace fnd {

// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

// Escapes the bytes a URL cannot hold as they are (space, quotes, '%',
// '<', non-ASCII bytes ...) as %XX with upper-case digits; letters, digits,
// "-._~" and the reserved characters ":/?#[]@!$&'()*+,;=" stay.
std::string percentEscape(std::string_view text);
// Escapes everything but letters, digits and "-._~": for one query or form
// value, where '&', '=', '+' and '/' must not keep their meaning.
std::string percentEscapeComponent(std::string_view text);
// %XX back to bytes; a '%' not followed by two hex digits stays as it is.
// With plusIsSpace a '+' reads as a space (form bodies).
std::string percentDecode(std::string_view text, bool plusIsSpace = false);

} // namespace fnd
