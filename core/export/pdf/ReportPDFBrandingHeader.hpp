#pragma once
// What the brand area of a page header shows: the user's own branding when there is any,
// else the product's mark when its switch is on, else nothing.
#include <optional>
#include <string>

#include "export/Branding.hpp"

namespace quib {

struct ReportPDFBrandingHeader {
    std::optional<std::string> name;
    std::optional<std::string> secondLine;
    bool showsLogo = false;
    bool showsQuibMark = false;

    ReportPDFBrandingHeader() = default;
    explicit ReportPDFBrandingHeader(const Branding& branding);

    bool hasOwnBranding() const { return name || secondLine || showsLogo; }

    friend bool operator==(const ReportPDFBrandingHeader&, const ReportPDFBrandingHeader&) = default;
};

}  // namespace quib
