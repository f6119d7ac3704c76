#pragma once
// Unicode 16.0 character data for name folding, generated into FoldTables.cpp
// by scripts/gen-fold-tables. Every table is sorted by code point (the
// compositions by key) so lookups are binary searches over constants.
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quib::foldtables {

struct FoldPair {
    char32_t from;
    char32_t to;
};

struct FoldRange {
    char32_t low;
    char32_t high;
};

struct FoldClassRange {
    char32_t low;
    char32_t high;
    std::uint8_t combiningClass;
};

// A code point's replacement: `length` scalars from `offset` in the pool.
struct FoldMapping {
    char32_t codePoint;
    std::uint16_t offset;
    std::uint8_t length;
};

// `key` is first * 2^21 + second.
struct FoldComposition {
    std::uint64_t key;
    char32_t composite;
};

// A constant table: `size` entries from `data`.
template <class T>
struct Table {
    const T* data;
    std::size_t size;

    const T* begin() const { return data; }
    const T* end() const { return data + size; }
    const T& operator[](std::size_t i) const { return data[i]; }
};

extern const Table<FoldPair> widthForms;
extern const Table<FoldClassRange> combiningClasses;
extern const Table<FoldRange> marks;
extern const Table<FoldRange> core;
extern const Table<FoldMapping> baseDecompositionsIndex;
extern const Table<char32_t> baseDecompositionsScalars;
extern const Table<FoldMapping> markDecompositionsIndex;
extern const Table<char32_t> markDecompositionsScalars;
extern const Table<FoldMapping> caseFoldingIndex;
extern const Table<char32_t> caseFoldingScalars;
extern const Table<FoldComposition> compositions;

}  // namespace quib::foldtables
