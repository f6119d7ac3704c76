#pragma once
// Where problem reports are posted: the crash-report service's host. The run's environment
// may name another (a test service), with a certificate bundle to trust for it; the host goes
// into an address, so only a bare host name or IP address with an optional port is used.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"
#include "support/BuildSettings.hpp"

namespace quib {

struct ServiceLinks {
    std::string host;
    // The host came from hostVariable rather than the build.
    bool named = false;
    // hostVariable's companion: certificates trusted for a named host besides the system's.
    std::optional<std::filesystem::path> caFile;

    static constexpr std::string_view productionHost = BuildSettings::crashHost;
    static constexpr std::string_view hostVariable = "QUIB_CRASH_HOST";
    static constexpr std::string_view caFileVariable = "QUIB_CRASH_CA_FILE";
    static constexpr std::string_view path = "/crash-reports";

    // The environment's host when it is set and not blank, else the production host; the CA
    // bundle only beside a named host.
    static ServiceLinks fromEnvironment(const Environment& environment);

    // A host name (letters, digits and inner hyphens in dot-separated labels), an IPv4
    // address or a bracketed IPv6 address, each with an optional ":port" of 1 to 65535.
    static bool isUsableHost(std::string_view host);
    bool isUsable() const { return isUsableHost(host); }
    // "https://" host path; only meaningful for a usable host.
    std::string url() const;

    friend bool operator==(const ServiceLinks&, const ServiceLinks&) = default;
};

}  // namespace quib
