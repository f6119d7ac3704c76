#pragma once
// The end control of the entry sheet that a refusal of the entry's times points at.

namespace quib {

enum class EntryEndControl { date, time };

}  // namespace quib
