#pragma once
// Feeds a record's fields into one hash, in field order: an optional adds a
// presence mark and then its value, a choice adds its raw name. Hash values
// live only inside one process.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class RecordHasher {
public:
    RecordHasher& add(std::size_t part) {
        seed_ ^= part + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2);
        return *this;
    }
    RecordHasher& add(const Uuid& id) { return add(std::hash<Uuid>{}(id)); }
    RecordHasher& add(Instant instant) {
        return add(std::hash<std::int64_t>{}(instant.time_since_epoch().count()));
    }
    RecordHasher& add(std::string_view text) { return add(std::hash<std::string_view>{}(text)); }
    RecordHasher& add(const std::string& text) { return add(std::string_view(text)); }
    RecordHasher& add(std::int64_t value) { return add(std::hash<std::int64_t>{}(value)); }
    RecordHasher& add(bool value) { return add(std::size_t{value ? 1U : 0U}); }
    RecordHasher& add(double value) { return add(std::hash<double>{}(value)); }
    template <class Choice>
    requires std::is_enum_v<Choice> RecordHasher& add(Choice choice) {
        return add(rawName(choice));
    }
    template <class T>
    RecordHasher& add(const std::optional<T>& value) {
        add(std::size_t{value ? 1U : 0U});
        if (value) add(*value);
        return *this;
    }

    std::size_t value() const { return seed_; }

private:
    std::size_t seed_ = 0;
};

}  // namespace quib
