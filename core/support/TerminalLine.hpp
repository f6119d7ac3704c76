#pragma once
// The one-line rule for text shown on a terminal: whatever a value holds, it stays on its
// line and cannot steer the terminal. The command line shows every value through it, and the
// core words lines with it wherever they carry names that came from elsewhere.
#include <string>
#include <string_view>

namespace quib {

// A value shown on one terminal line: a tab as "⇥", a line break as "⏎", other control
// characters and the bidirectional embedding and isolate controls dropped.
std::string oneLineText(std::string_view text);
// Whether oneLineText gives the text back as it is.
bool isOneLine(std::string_view text);

}  // namespace quib
