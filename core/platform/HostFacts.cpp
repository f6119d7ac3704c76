/*
 * Answers questions about the current user and system, reading the source afresh at each call.
 * Each accessor takes its raw text from a function or path in sources_, or from the system when
 * that function is empty, cuts it to the part wanted and passes it through presentFact. An empty
 * text therefore reaches the caller as no value, the same as a source that failed.
 */
#include "platform/HostFacts.hpp"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/HardwareIdentity.hpp"

namespace quib {

namespace {

std::optional<std::string> presentFact(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

std::string_view withoutOuterBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<HostFacts::Account> systemAccount() {
    // The entry's buffer grows on ERANGE, up to a bound no real entry comes near.
    std::size_t size = 4096;
    // The sizes tried are 4096, 16384, 65536, 262144 and 1048576 bytes; after an ERANGE at the
    // last one the account counts as absent.
    while (size <= (std::size_t{1} << 20)) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            size *= 4;
            continue;
        }
        // A user id without an entry is no error to getpwuid_r: it returns 0 and leaves found
        // null, so both must be checked.
        if (error != 0 || found == nullptr) return std::nullopt;
        // The entry's pointers lead into buffer, which ends with this pass of the loop, so the
        // texts are copied into strings here.
        return HostFacts::Account{found->pw_name ? found->pw_name : "",
                                  found->pw_gecos ? found->pw_gecos : ""};
    }
    return std::nullopt;
}

std::optional<std::string> systemHostName() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
    return std::string(name.data());
}

std::optional<std::string> systemKernelRelease() {
    utsname names{};
    if (::uname(&names) != 0) return std::nullopt;
    return std::string(names.release);
}

}  // namespace

std::optional<std::string> HostFacts::loginName() const {
    const auto account = sources_.account ? sources_.account() : systemAccount();
    if (!account) return std::nullopt;
    return presentFact(account->loginName);
}

std::optional<std::string> HostFacts::fullName() const {
    const auto account = sources_.account ? sources_.account() : systemAccount();
    if (!account) return std::nullopt;
    return presentFact(fullNameFromGecos(account->gecos));
}

std::string HostFacts::fullNameFromGecos(std::string_view gecos) {
    // Without a comma, find gives npos and substr takes the whole field; "Sample User,Room 4"
    // gives "Sample User".
    return std::string(gecos.substr(0, gecos.find(',')));
}

std::optional<std::string> HostFacts::computerName() const {
    // The qualifier is needed: inside the class, the plain name would find this method instead of
    // the free function.
    return presentFact(quib::computerName(sources_.machineInfo));
}

std::optional<std::string> HostFacts::localHostName() const {
    auto name = sources_.hostName ? sources_.hostName() : systemHostName();
    if (!name) return std::nullopt;
    // "desk.example.org" gives "desk"; a name that starts with a dot leaves an empty text and so
    // no fact.
    return presentFact(name->substr(0, name->find('.')));
}

std::optional<std::string> HostFacts::osReleaseValue(std::string_view key) const {
    const auto contents = smallPlainFileContents(sources_.osRelease);
    if (!contents) return std::nullopt;
    auto value = shellAssignedValue(*contents, key);
    if (!value) return std::nullopt;
    return presentFact(std::move(*value));
}

std::optional<std::string> HostFacts::systemName() const {
    return osReleaseValue("NAME");
}

std::optional<std::string> HostFacts::systemVersion() const {
    return osReleaseValue("VERSION_ID");
}

std::optional<std::string> HostFacts::kernelRelease() const {
    auto release = sources_.kernelRelease ? sources_.kernelRelease() : systemKernelRelease();
    if (!release) return std::nullopt;
    return presentFact(std::move(*release));
}

std::optional<std::string> HostFacts::model() const {
    const auto contents = smallPlainFileContents(sources_.productName);
    if (!contents) return std::nullopt;
    // The trimmed view points into contents, so it is copied into a string before contents goes
    // away.
    return presentFact(std::string(withoutOuterBlanks(*contents)));
}

}  // namespace quib
