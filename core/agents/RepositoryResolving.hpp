#pragma once
// Names the code repository a folder belongs to. The hooks and the repository commands hold
// one of these, so tests can give names without running git.
#include <string_view>

#include "model/RepositoryIdentity.hpp"

namespace quib {

class RepositoryResolving {
public:
    virtual ~RepositoryResolving() = default;
    // Never fails: a folder that names no repository is named by its own path.
    virtual RepositoryIdentity identity(std::string_view folder) const = 0;
};

}  // namespace quib
