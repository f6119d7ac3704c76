#include "export/BrandingLogoStore.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "actionlog/AppDatabase.hpp"
#include "export/ExportBranding.hpp"
#include "support/Crypto.hpp"

namespace quib {

namespace fs = std::filesystem;

std::string BrandingLogoStore::Failure::description(Case c) {
    switch (c) {
        case Case::unreadable:
            return "Quib could not read that image. Choose a PNG, JPEG, HEIC or SVG file.";
        case Case::cannotEncode: return "Quib could not store the logo.";
        case Case::noDataDirectory: return "Quib has no data folder to keep the logo in.";
        case Case::macOnly:
            return "Setting a logo needs the Mac: set it there, or copy its " +
                   std::string(fileName) + " into this data folder.";
    }
    return {};
}

std::optional<BrandingLogoStore> BrandingLogoStore::of(const AppDatabase& database) {
    const auto& file = database.fileURL();
    if (!file) return std::nullopt;
    return BrandingLogoStore(file->parent_path());
}

BrandingLogoStore BrandingLogoStore::inDataDirectory(const Environment& environment) {
    if (auto folder = environmentValue(environment, "QUIB_DATA_DIR")) {
        return BrandingLogoStore(fs::path(*folder));
    }
    return BrandingLogoStore(AppDatabase::defaultDirectory(environment));
}

bool BrandingLogoStore::hasLogo() const {
    std::error_code error;
    return fs::exists(fs::symlink_status(fileURL(), error));
}

std::optional<std::vector<std::uint8_t>> BrandingLogoStore::pngData() const {
    std::error_code error;
    const fs::path path = fileURL();
    // A folder or a FIFO under the name is no logo: reading a FIFO could wait for ever.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::string> BrandingLogoStore::dataURI() const {
    auto png = pngData();
    if (!png) return std::nullopt;
    return dataURI(*png);
}

std::string BrandingLogoStore::dataURI(std::span<const std::uint8_t> png) {
    return std::string(ExportBranding::logoDataURIPrefix) + base64(png);
}

void BrandingLogoStore::remove() const {
    const fs::path path = fileURL();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return;
    fs::remove(path);
}

}  // namespace quib
