#pragma once
// The code repository a person names on the command line: a stored key, a remote address,
// a folder, or the short name agents recorded time under. Folders are read from the agent
// runtime's current folder and the context's environment, never from the process.
#include <optional>
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "model/RepositoryIdentity.hpp"

namespace quib::cli {

// Tries, in this order: a recorded key typed exactly, an address with ":" or "//", an
// existing folder (named by the runtime's resolver), a recorded name folded for case only,
// then any other text that reads as a remote address. No text, or a blank one, is the
// current folder's repository. Reads the repository list; writes nothing. Throws CLIError
// ambiguous (a name several repositories share) or notFound, and the list's read errors.
RepositoryIdentity resolveRepository(const CLIContext& context,
                                     const std::optional<std::string>& typed);

}  // namespace quib::cli
