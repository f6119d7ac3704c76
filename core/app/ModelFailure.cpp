/*
 * Rethrows a captured exception to learn its type and get its text, and reads the system clock as
 * an `Instant`.
 */
#include "app/ModelFailure.hpp"

#include <chrono>
#include <stdexcept>

namespace quib {

std::string describeFailure(const std::exception_ptr& failure) {
    try {
        // `failure` must hold an exception: rethrowing a null pointer is undefined.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

Instant systemInstant() {
    return toInstant(std::chrono::system_clock::now());
}

}  // namespace quib
