/*
 * Picks the sentence for a refused press by its kind, with "another Mac" when no machine name is
 * held.
 */
#include "reports/RefusedPress.hpp"

namespace quib {

std::string RefusedPress::text() const {
    switch (kind) {
        case Kind::anotherMac:
            return "Running on " + machine.value_or("another Mac") + ". Stop it there first.";
        case Kind::runningEnd:
            break;
    }
    return "Still running. Its end is set when the timer stops.";
}

}  // namespace quib
