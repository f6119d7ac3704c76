#pragma once
// Hands out colours to the projects of one company so that projects without a
// colour of their own stay apart from each other and from the colours taken.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct ReportProjectColors {
    // The company palette first, then four more.
    static const std::array<std::string_view, 9> candidates;
    static constexpr std::string_view grey = "#8E8E93";
    // Hues at most this many degrees apart count as too close.
    static constexpr double minimumHueDistance = 30;

    // One colour per entry of `own`, in order: a project's own colour as it
    // is; the first project without one takes the company colour; later ones
    // take the next candidate far enough from every colour taken, and once the
    // candidates run out, the next shade of the company colour.
    static std::vector<std::string> assign(std::string_view companyHex,
                                           const std::vector<std::optional<std::string>>& own);
};

}  // namespace quib
