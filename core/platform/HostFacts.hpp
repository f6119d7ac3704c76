#pragma once
// The facts about this user and machine that a problem report names or blanks: the login
// and full names, the host name, the system's name and version, the kernel release and the
// machine's model. Nothing is read until a fact is asked for, each read is bounded, and a
// fact the machine does not give is absent.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

class HostFacts {
public:
    struct Account {
        std::string loginName;
        std::string gecos;  // the password entry's comment field
    };

    // Where each fact comes from; tests point them at fixtures. An empty function reads the
    // running system (the password database, gethostname, uname).
    struct Sources {
        std::filesystem::path osRelease = "/etc/os-release";
        std::filesystem::path productName = "/sys/devices/virtual/dmi/id/product_name";
        std::filesystem::path machineInfo = "/etc/machine-info";
        std::function<std::optional<Account>()> account;
        std::function<std::optional<std::string>()> hostName;
        std::function<std::optional<std::string>()> kernelRelease;
    };

    HostFacts() = default;
    explicit HostFacts(Sources sources) : sources_(std::move(sources)) {}

    std::optional<std::string> loginName() const;
    // The comment field up to its first comma.
    std::optional<std::string> fullName() const;
    // The user's name for this machine (see computerName).
    std::optional<std::string> computerName() const;
    // The host name up to its first ".".
    std::optional<std::string> localHostName() const;
    // NAME and VERSION_ID of the os-release file.
    std::optional<std::string> systemName() const;
    std::optional<std::string> systemVersion() const;
    std::optional<std::string> kernelRelease() const;
    // The firmware's product name, trimmed.
    std::optional<std::string> model() const;

    static std::string fullNameFromGecos(std::string_view gecos);

private:
    std::optional<std::string> osReleaseValue(std::string_view key) const;
    Sources sources_;
};

}  // namespace quib
