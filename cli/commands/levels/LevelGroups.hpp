#pragma once
#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

// `company` and `project`: their seven verbs each, listing when no verb follows.
CommandSpec companyGroup();
CommandSpec projectGroup();

}  // namespace quib::cli
