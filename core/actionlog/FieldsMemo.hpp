#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "database/DatabaseValue.hpp"

namespace quib {

// While one lives on a thread, each fields text decoded there through it is decoded once:
// a receive reads the same few actions' fields when it checks them, gathers what they
// touch and replays them. Only texts that decode are kept, so a bad one fails each time
// as it did the first. A memo keeps at most its capacity of them (`keptTexts` unless
// given): once full it serves no more, and its readers read as they do without one, so
// that a long join neither holds nor looks up what it cannot keep. Memos nest; the
// innermost one serves.
class FieldsMemo {
public:
    using Fields = std::map<std::string, DatabaseValue>;

    static constexpr std::size_t keptTexts = 4096;

    FieldsMemo();
    // One that keeps up to `capacity` texts: a long receive's piece of wires.
    explicit FieldsMemo(std::size_t capacity);
    ~FieldsMemo();
    FieldsMemo(const FieldsMemo&) = delete;
    FieldsMemo& operator=(const FieldsMemo&) = delete;

    // ActionLog::decodeFields' answer for the text, kept by the memo and valid while it
    // lives; none when no memo serves. Throws what decodeFields throws.
    static const Fields* kept(std::string_view fields);

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    FieldsMemo* outer_;
    std::size_t capacity_ = keptTexts;
    bool full_ = false;
    std::unordered_map<std::string, Fields, TextHash, std::equal_to<>> kept_;
};

}  // namespace quib
