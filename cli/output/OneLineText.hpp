#pragma once
#include <string>
#include <string_view>

namespace quib::cli {

// A value shown on one terminal line: a tab as "⇥", a line break as "⏎", other control
// characters and the bidirectional embedding and isolate controls dropped.
std::string oneLineText(std::string_view text);
// Whether oneLineText gives the text back as it is.
bool isOneLine(std::string_view text);

}  // namespace quib::cli
