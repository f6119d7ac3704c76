#pragma once
// What was wrong with a typed amount.
#include <string_view>

namespace quib {

enum class AmountFieldProblem { notANumber, tooLarge };

constexpr std::string_view message(AmountFieldProblem problem) {
    return problem == AmountFieldProblem::notANumber ? "That is not a number."
                                                     : "That amount is too large.";
}

}  // namespace quib
