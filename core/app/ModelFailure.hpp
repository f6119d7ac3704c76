#pragma once

#include <exception>
#include <string>

#include "support/Instant.hpp"

namespace quib {

// What the app's models show for a failure that reached them from a background task or a
// loop callback: the error's own sentence, or a plain one for anything that is no exception.
std::string describeFailure(const std::exception_ptr& failure);

// The system clock, for the models' writes and their default clocks.
Instant systemInstant();

}  // namespace quib
