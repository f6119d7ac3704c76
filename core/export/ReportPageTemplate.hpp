#pragma once
// The HTML report's page template, built into the program from
// core/export/resources/report.html byte for byte.
#include <string_view>

namespace quib {

std::string_view reportPageTemplate();

}  // namespace quib
