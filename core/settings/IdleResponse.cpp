/*
 * Maps idle responses to their names and back. The lookup compares against idleResponseName(), so
 * the spellings live in one place, but a new response must also join the list it loops over.
 */
#include "settings/IdleResponse.hpp"

namespace quib {

std::string_view idleResponseName(IdleResponse response) {
    switch (response) {
        case IdleResponse::keep:
            return "keep";
        case IdleResponse::discard:
            return "discard";
        case IdleResponse::discardAndContinue:
            return "discard-and-continue";
    }
    return "keep";
}

std::optional<IdleResponse> idleResponseNamed(std::string_view name) {
    for (IdleResponse r :
         {IdleResponse::keep, IdleResponse::discard, IdleResponse::discardAndContinue}) {
        if (idleResponseName(r) == name) return r;
    }
    return std::nullopt;
}

}  // namespace quib
