/*
 * Builds the error with its one fixed message, which what() returns.
 */
#include "export/pdf/DrawingError.hpp"

namespace quib {

DrawingError::DrawingError() : std::runtime_error(message) {}

}  // namespace quib
