#pragma once
// Matching a typed query against names, ignoring case, accents and width, and ranking the
// names by where the match falls: 0 at the start of the name, 1 at the start of a word, 2
// inside a word.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quib {

class AddToDoMatch {
public:
    // Characters lower ..< upper of a name.
    struct Range {
        int lower = 0;
        int upper = 0;

        bool empty() const { return lower == upper; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    struct Found {
        Range range;
        int tier = 0;

        friend bool operator==(const Found&, const Found&) = default;
    };

    // A query folded once, for matching against many names.
    class Query {
    public:
        explicit Query(std::string_view query);

    private:
        friend class AddToDoMatch;
        bool ascii_ = false;
        std::string folded_;                   // the ASCII fold, when `ascii_`
        std::vector<std::string> characters_;  // the folded characters otherwise
    };

    template <class Item>
    struct Ranked {
        Item item;
        std::optional<Range> range;  // none when the query was empty
        int tier = 0;
    };

    static std::optional<Found> match(std::string_view query, std::string_view name) {
        return match(Query(query), name);
    }
    static std::optional<Found> match(const Query& query, std::string_view name);

    // The items whose name matches, best tier first, list order between equal tiers.
    template <class Item, class NameOf>
    static std::vector<Ranked<Item>> rank(const std::vector<Item>& items, NameOf&& name,
                                          std::string_view query) {
        const Query folded(query);
        struct Kept {
            std::size_t position;
            Found found;
        };
        std::vector<Kept> kept;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (auto found = match(folded, name(items[i]))) kept.push_back({i, *found});
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Kept& a, const Kept& b) { return a.found.tier < b.found.tier; });
        std::vector<Ranked<Item>> out;
        out.reserve(kept.size());
        for (const Kept& each : kept) {
            out.push_back(
                {items[each.position],
                 each.found.range.empty() ? std::nullopt : std::optional<Range>(each.found.range),
                 each.found.tier});
        }
        return out;
    }
};

}  // namespace quib
