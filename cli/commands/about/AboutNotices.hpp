#pragma once
#include <string>
#include <string_view>

namespace quib::cli {

// The full licence of a package the tool is built with, by the package's name; empty
// for a name that is not one of them.
const std::string& aboutNotice(std::string_view name);

}  // namespace quib::cli
