#pragma once
// A property-list value that keeps its kind: a boolean is not a number and an
// integer is not a real, so a preference written as one kind never reads as another.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "support/Instant.hpp"

namespace quib {

class PlistValue {
public:
    enum class Kind { boolean, integer, real, string, date, array, dictionary, data };

    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue, std::less<>>;
    using Data = std::vector<std::uint8_t>;

    // The boolean false; there so dictionaries can be filled with operator[].
    PlistValue() : storage_(false) {}

    // Named makers instead of converting constructors: a literal never picks a kind by accident.
    static PlistValue boolean(bool value);
    static PlistValue integer(std::int64_t value);
    static PlistValue real(double value);
    static PlistValue string(std::string value);
    // Property-list files keep dates to the second: the time is rounded down to a whole second
    // here, so a date reads back exactly as it was set.
    static PlistValue date(Instant value);
    static PlistValue array(Array value);
    static PlistValue dictionary(Dictionary value);
    static PlistValue data(Data value);

    Kind kind() const;

    // Each gives the value only when it is of exactly that kind, else nullptr.
    const bool* asBool() const;
    const std::int64_t* asInt() const;
    const double* asReal() const;
    const std::string* asString() const;
    const Instant* asDate() const;
    const Array* asArray() const;
    const Dictionary* asDictionary() const;
    const Data* asData() const;

    friend bool operator==(const PlistValue& a, const PlistValue& b);

private:
    using Storage =
        std::variant<bool, std::int64_t, double, std::string, Instant, Array, Dictionary, Data>;
    explicit PlistValue(Storage storage);
    Storage storage_;
};

const char* kindName(PlistValue::Kind kind);

}  // namespace quib
