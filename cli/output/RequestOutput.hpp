#pragma once
// What a command prints when all it does is ask the running app to act: the sentence that
// says so, and under --json only the request's wire name. It says what was asked, never what
// the app did, since the command does not wait for it.
#include <string>

#include "cli/output/CommandOutput.hpp"
#include "settings/AppRequest.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct RequestOutput {
    std::string requested;

    Json toJson() const;

    // The output handing the request to the frame, which posts it once the body returned.
    // The text begins "Asked the Quib app to ".
    static CommandOutput of(const AppRequest& request, std::string text);
};

}  // namespace quib::cli
