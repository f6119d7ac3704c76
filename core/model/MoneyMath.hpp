#pragma once
// Integer helpers for money: minor units are int64_t, products and quotients go
// through 128-bit integers, and every result that leaves int64_t saturates at
// its bounds instead of wrapping.
#include <cstdint>
#include <limits>

#include "support/Int128.hpp"

namespace quib::money {

using quib::Int128;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// The value held at the int64_t bounds.
constexpr std::int64_t saturate(Int128 value) {
    if (value > static_cast<Int128>(int64Max)) return int64Max;
    if (value < static_cast<Int128>(int64Min)) return int64Min;
    return static_cast<std::int64_t>(value);
}

constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    return saturate(static_cast<Int128>(a) + static_cast<Int128>(b));
}

constexpr std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    return saturate(static_cast<Int128>(a) - static_cast<Int128>(b));
}

constexpr Int128 absolute(Int128 value) {
    return value < 0 ? -value : value;
}

// numerator / denominator rounded to a whole number, halves to the even
// neighbour (0.5 to 0, 1.5 to 2, 2.5 to 2). The denominator must be positive.
constexpr Int128 divideHalfEven(Int128 numerator, Int128 denominator) {
    Int128 quotient = numerator / denominator;
    const Int128 rest = absolute(numerator % denominator);
    const Int128 other = denominator - rest;
    const Int128 step = numerator < 0 ? -1 : 1;
    if (rest > other || (rest == other && quotient % 2 != 0)) quotient += step;
    return quotient;
}

// numerator / denominator rounded to a whole number, halves away from zero
// (2.5 to 3, -1.5 to -2). The denominator must be positive.
constexpr Int128 divideHalfAway(Int128 numerator, Int128 denominator) {
    Int128 quotient = numerator / denominator;
    const Int128 rest = absolute(numerator % denominator);
    if (rest >= denominator - rest && rest != 0) quotient += numerator < 0 ? -1 : 1;
    return quotient;
}

// 10 to the power 0 ... 38; larger powers do not fit.
constexpr Int128 powerOfTen(int exponent) {
    Int128 result = 1;
    for (int i = 0; i < exponent; ++i) result *= 10;
    return result;
}

}  // namespace quib::money
