/*
 * Writes hasLogo and then the optional members that are set; an unchanged that holds false still
 * appears.
 */
#include "cli/output/LogoDTO.hpp"

namespace quib::cli {

Json LogoDTO::toJson() const {
    Json json{{"hasLogo", hasLogo}};
    if (path) json["path"] = *path;
    if (bytes) json["bytes"] = *bytes;
    if (width) json["width"] = *width;
    if (height) json["height"] = *height;
    if (unchanged) json["unchanged"] = *unchanged;
    return json;
}

}  // namespace quib::cli
