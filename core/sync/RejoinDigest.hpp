#pragma once
// Long values in an action's `saw` may stand as a digest ("#sha256:" and 64 lower-case hex
// digits of the value's UTF-8 bytes) or as "?" when dropped. Comparisons of saw values with
// row values accept a digest as equal to the value it was made from; a value beginning "#"
// is never compared through a digest, since it may be one itself.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::Rejoin {

inline constexpr std::string_view digestPrefix = "#sha256:";
inline constexpr std::size_t digestLength = 72;
// The marker of a value that was dropped; it never matches a digest.
inline constexpr std::string_view unknownValue = "?";

std::string digest(std::string_view value);
// Exactly 72 bytes: the prefix, then 64 digits 0-9 or a-f (upper case does not count).
bool isDigest(std::string_view text);

// Equal texts, or one the digest of the other (which must be neither "?" nor begin "#").
// Absent equals only absent.
bool sameValue(const std::optional<std::string>& a, const std::optional<std::string>& b);

// Whether some listed field that `a` holds is missing from `b` or holds another value there
// (a digest matching its value counts as the same).
bool differs(const std::vector<std::string>& fields, const std::map<std::string, std::string>& a,
             const std::map<std::string, std::string>& b);

}  // namespace quib::Rejoin
