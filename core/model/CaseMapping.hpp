#pragma once
// Locale-independent Unicode case mapping and the trimming rules the records
// use on names and colour texts.
#include <string>
#include <string_view>

namespace quib::casemapping {

// Full Unicode upper- and lower-casing (root locale, so the user's language
// never changes a stored key).
std::string upper(std::string_view text);
std::string lower(std::string_view text);

// Spaces and tabs trimmed from both ends; line breaks stay.
std::string_view trimSpacesAndTabs(std::string_view text);

// White space and line breaks of any kind trimmed from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

}  // namespace quib::casemapping
