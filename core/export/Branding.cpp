#include "export/Branding.hpp"

#include "settings/UserDefaults.hpp"

namespace quib {

Branding::Branding(const UserDefaults& store, bool logo)
    : name(store.storedString(nameKey).value_or("")),
      secondLine(store.storedString(secondLineKey).value_or("")),
      showQuibBranding(store.storedBool(showQuibKey).value_or(true)),
      hasLogo(logo) {}

void Branding::write(UserDefaults& store) const {
    store.update([this](PlistValue::Dictionary& values) {
        values[std::string(nameKey)] = PlistValue::string(name);
        values[std::string(secondLineKey)] = PlistValue::string(secondLine);
        values[std::string(showQuibKey)] = PlistValue::boolean(showQuibBranding);
    });
}

}  // namespace quib
