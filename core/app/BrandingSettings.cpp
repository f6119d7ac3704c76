/*
 * Holds the branding's name, second line, visibility switch and logo in memory, in step with the
 * defaults store and an optional logo store, and tells observers of changes. The text and switch
 * setters share one path that takes the value, writes it, tells observers and only then throws a
 * failed write. Reloading sends stored values down the same path with a flag raised, so that they
 * are not written back. Logo bytes go through the logo store first and reach memory only once that
 * has succeeded.
 */
#include "app/BrandingSettings.hpp"

#include <exception>

namespace quib {

// The fields are filled directly, not through the setters, so construction writes nothing and
// tells no observer.
BrandingSettings::BrandingSettings(UserDefaults store, std::optional<BrandingLogoStore> logo)
    : store_(std::move(store)), logo_(std::move(logo)) {
    const Branding stored(store_, false);
    name_ = stored.name;
    secondLine_ = stored.secondLine;
    showQuibBranding_ = stored.showQuibBranding;
    logoPNG_ = readLogo();
}

void BrandingSettings::writeName() {
    store_.setString(Branding::nameKey, name_);
}
void BrandingSettings::writeSecondLine() {
    store_.setString(Branding::secondLineKey, secondLine_);
}
void BrandingSettings::writeShowQuib() {
    store_.setBool(Branding::showQuibKey, showQuibBranding_);
}

template <class T>
void BrandingSettings::assign(T& field, T value, Property property,
                              void (BrandingSettings::*write)()) {
    // Compared before the move, which replaces the old value. An equal value is still written to
    // the store outside a reload, but observers hear nothing.
    const bool changed = !(field == value);
    field = std::move(value);
    if (isReloading_) {
        if (changed) changes_.tell(property);
        return;
    }
    // The value is taken whether or not the store takes it: observers hear of a change
    // before the store's failure is thrown, so nothing is silent.
    std::exception_ptr failure;
    try {
        (this->*write)();
    } catch (...) {
        failure = std::current_exception();
    }
    if (changed) changes_.tell(property);
    if (failure) std::rethrow_exception(failure);
}

void BrandingSettings::setName(std::string value) {
    assign(name_, std::move(value), Property::name, &BrandingSettings::writeName);
}

void BrandingSettings::setSecondLine(std::string value) {
    assign(secondLine_, std::move(value), Property::secondLine, &BrandingSettings::writeSecondLine);
}

void BrandingSettings::setShowQuibBranding(bool value) {
    assign(showQuibBranding_, value, Property::showQuibBranding, &BrandingSettings::writeShowQuib);
}

// The edit works on the field in place, with no old value kept to compare, so observers are told
// even if the text ends up the same. A failed write is thrown after that, as in `assign`.
void BrandingSettings::editName(const std::function<void(std::string&)>& edit) {
    edit(name_);
    std::exception_ptr failure;
    try {
        if (!isReloading_) writeName();
    } catch (...) {
        failure = std::current_exception();
    }
    changes_.tell(Property::name);
    if (failure) std::rethrow_exception(failure);
}

void BrandingSettings::editSecondLine(const std::function<void(std::string&)>& edit) {
    edit(secondLine_);
    std::exception_ptr failure;
    try {
        if (!isReloading_) writeSecondLine();
    } catch (...) {
        failure = std::current_exception();
    }
    changes_.tell(Property::secondLine);
    if (failure) std::rethrow_exception(failure);
}

Branding BrandingSettings::branding() const {
    return Branding(name_, secondLine_, showQuibBranding_, hasLogo());
}

ExportBranding BrandingSettings::forExport() const {
    return ExportBranding(branding(), logoPNG_);
}

std::optional<BrandingSettings::Bytes> BrandingSettings::readLogo() const {
    if (!logo_) return std::nullopt;
    return logo_->pngData();
}

// Changes memory and tells observers only; saving or removing the stored picture is up to the
// callers.
void BrandingSettings::setLogoPNG(std::optional<Bytes> value) {
    // Compared by bytes: the same picture stored again is no change.
    changes_.set(logoPNG_, std::move(value), Property::logoPNG);
}

void BrandingSettings::reload() {
    isReloading_ = true;
    // Lowers the flag on every way out. If an exception left it raised, later setters would change
    // memory without ever writing to the store.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{isReloading_};
    const Branding stored(store_, false);
    if (stored.name != name_) setName(stored.name);
    if (stored.secondLine != secondLine_) setSecondLine(stored.secondLine);
    if (stored.showQuibBranding != showQuibBranding_) setShowQuibBranding(stored.showQuibBranding);
    setLogoPNG(readLogo());
}

void BrandingSettings::setLogo(const std::filesystem::path& imageAt) {
    if (!logo_) throw BrandingLogoStore::Failure(BrandingLogoStore::Failure::Case::noDataDirectory);
    // If saving throws, the assignment is never reached and the previous logo stays in memory.
    setLogoPNG(logo_->saveImageAt(imageAt));
}

void BrandingSettings::setLogo(std::span<const std::uint8_t> imageData) {
    if (!logo_) throw BrandingLogoStore::Failure(BrandingLogoStore::Failure::Case::noDataDirectory);
    setLogoPNG(logo_->save(imageData));
}

void BrandingSettings::removeLogo() {
    // With no logo store this only clears the memory, where `setLogo` would throw.
    if (logo_) logo_->remove();
    setLogoPNG(std::nullopt);
}

}  // namespace quib
