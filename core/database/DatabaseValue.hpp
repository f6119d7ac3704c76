#pragma once
// One SQLite value as it comes out of a column: NULL, a 64-bit integer, a real,
// a text or a blob. It is the records' own column value, so rows bind and
// decode without conversion. Values keep SQLite's storage class.
#include "model/ColumnValue.hpp"

namespace quib {

using DatabaseValue = ColumnValue;

}  // namespace quib
