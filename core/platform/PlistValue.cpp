/*
 * Holds one property-list value in a variant whose index is its kind. The named factories pick the
 * alternative by position, and the accessors return a pointer into the value, or null when it is
 * of another kind, so callers test kind() or the pointer before reading. Such a pointer lasts no
 * longer than the value it came from.
 */
#include "platform/PlistValue.hpp"

#include <utility>

namespace quib {

PlistValue::PlistValue(Storage storage) : storage_(std::move(storage)) {}

PlistValue PlistValue::boolean(bool value) {
    return PlistValue(Storage(std::in_place_index<0>, value));
}
PlistValue PlistValue::integer(std::int64_t value) {
    return PlistValue(Storage(std::in_place_index<1>, value));
}
PlistValue PlistValue::real(double value) {
    return PlistValue(Storage(std::in_place_index<2>, value));
}
PlistValue PlistValue::string(std::string value) {
    return PlistValue(Storage(std::in_place_index<3>, std::move(value)));
}
PlistValue PlistValue::date(Instant value) {
    // Rounds toward the past, not toward zero: 1500 ms becomes 1000 and -1500 becomes -2000. The
    // XML form carries whole seconds, so a date that kept its milliseconds would not read back
    // equal, and PlistFile::serialize would refuse it.
    Instant whole = std::chrono::floor<std::chrono::seconds>(value);
    return PlistValue(Storage(std::in_place_index<4>, whole));
}
PlistValue PlistValue::array(Array value) {
    return PlistValue(Storage(std::in_place_index<5>, std::move(value)));
}
PlistValue PlistValue::dictionary(Dictionary value) {
    return PlistValue(Storage(std::in_place_index<6>, std::move(value)));
}
PlistValue PlistValue::data(Data value) {
    return PlistValue(Storage(std::in_place_index<7>, std::move(value)));
}

PlistValue::Kind PlistValue::kind() const {
    // Right only while Kind's enumerators follow the order of the alternatives: index 3 must be
    // string and index 7 data.
    return static_cast<Kind>(storage_.index());
}

const bool* PlistValue::asBool() const {
    return std::get_if<0>(&storage_);
}
const std::int64_t* PlistValue::asInt() const {
    return std::get_if<1>(&storage_);
}
const double* PlistValue::asReal() const {
    return std::get_if<2>(&storage_);
}
const std::string* PlistValue::asString() const {
    return std::get_if<3>(&storage_);
}
const Instant* PlistValue::asDate() const {
    return std::get_if<4>(&storage_);
}
const PlistValue::Array* PlistValue::asArray() const {
    return std::get_if<5>(&storage_);
}
const PlistValue::Dictionary* PlistValue::asDictionary() const {
    return std::get_if<6>(&storage_);
}
const PlistValue::Data* PlistValue::asData() const {
    return std::get_if<7>(&storage_);
}

bool operator==(const PlistValue& a, const PlistValue& b) {
    // Variants of different index are unequal, so integer 1 and real 1.0 differ.
    return a.storage_ == b.storage_;
}

const char* kindName(PlistValue::Kind kind) {
    switch (kind) {
        case PlistValue::Kind::boolean:
            return "boolean";
        case PlistValue::Kind::integer:
            return "integer";
        case PlistValue::Kind::real:
            return "real";
        case PlistValue::Kind::string:
            return "string";
        case PlistValue::Kind::date:
            return "date";
        case PlistValue::Kind::array:
            return "array";
        case PlistValue::Kind::dictionary:
            return "dictionary";
        case PlistValue::Kind::data:
            return "data";
    }
    return "value";
}

}  // namespace quib
