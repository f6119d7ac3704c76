/*
 * Each method decodes the title into scalars through QuibFold and then rewrites or tests them one
 * by one, so a character of several bytes is judged as a whole.
 */
#include "model/AgentTitle.hpp"

#include <algorithm>

#include "model/QuibFold.hpp"

namespace quib {

namespace {

bool isControl(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::vector<char32_t> AgentTitle::pieces(std::string_view text) {
    std::vector<char32_t> scalars = QuibFold::scalars(text);
    for (char32_t& c : scalars) {
        if (isControl(c)) c = U' ';
    }
    return scalars;
}

bool AgentTitle::hasEscape(std::string_view text) {
    std::vector<char32_t> scalars = QuibFold::scalars(text);
    return std::any_of(scalars.begin(), scalars.end(),
                       [](char32_t c) { return c == 0x1B || c == 0x9B; });
}

bool AgentTitle::hasVisible(std::string_view text) {
    std::vector<char32_t> scalars = QuibFold::scalars(text);
    // A space is no control character, so text made of spaces alone counts as visible.
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return !isControl(c); });
}

}  // namespace quib
