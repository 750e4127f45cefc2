// The word capitalisation of path names.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// The first letter of each word in upper case, every other letter in lower
// case, one UTF-16 unit at a time with the case rules of the user's locale (or
// of `locale`, an ICU locale id such as "tr"). A word starts after a blank or
// a hyphen-minus.
std::string CapitalizeWords(std::string_view text);
std::string CapitalizeWords(std::string_view text, const char* locale);

}  // namespace quillmere
