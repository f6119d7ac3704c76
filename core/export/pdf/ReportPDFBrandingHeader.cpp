/*
 * Reduces a branding to trimmed texts and mark switches.
 */
#include "export/pdf/ReportPDFBrandingHeader.hpp"

namespace quib {

ReportPDFBrandingHeader::ReportPDFBrandingHeader(const Branding& branding)
    : name(Branding::nonEmptyTrimmed(branding.name)),
      secondLine(Branding::nonEmptyTrimmed(branding.secondLine)),
      showsLogo(branding.hasLogo) {
    // Set in the body because hasOwnBranding() reads the members initialised above.
    showsQuibMark = branding.showQuibBranding && !hasOwnBranding();
}

}  // namespace quib
