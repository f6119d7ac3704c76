#pragma once
#include "support/TerminalLine.hpp"

namespace quib::cli {

// The command line shows every value through the terminal's one-line rule.
using quib::isOneLine;
using quib::oneLineText;

}  // namespace quib::cli
