/*
 * Picks the host reports go to and decides whether it may be put into an address. A host from the
 * environment is taken as written, neither trimmed nor checked, and url only joins the parts, so
 * isUsable has to be asked before url is used.
 */
#include "crash/ServiceLinks.hpp"

#include <arpa/inet.h>

#include <algorithm>

namespace quib {

namespace {

bool isBlank(std::string_view text) {
    // True for an empty text as well, so a variable set to nothing falls back to the production
    // host.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

bool isLabelCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isHostName(std::string_view name) {
    // DNS limits: 253 characters for a name written out, 63 for each label.
    if (name.empty() || name.size() > 253) return false;
    for (;;) {
        const auto dot = name.find('.');
        // Without a dot, find gives npos and substr takes all that is left. A trailing dot leaves
        // an empty last label, so "host." is refused.
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), isLabelCharacter)) {
            return false;
        }
        if (dot == std::string_view::npos) return true;
        name.remove_prefix(dot + 1);
    }
}

bool isPort(std::string_view digits) {
    // Five digits keep the value below 100,000, so it cannot overflow. Leading zeros pass: "00443"
    // is 443.
    if (digits.empty() || digits.size() > 5) return false;
    long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace

ServiceLinks ServiceLinks::fromEnvironment(const Environment& environment) {
    ServiceLinks links;
    const auto named = environmentValue(environment, hostVariable);
    if (named && !isBlank(*named)) {
        links.host = *named;
        links.named = true;
        if (const auto file = environmentValue(environment, caFileVariable);
            file && !file->empty()) {
            links.caFile = std::filesystem::path(*file);
        }
    } else {
        links.host = std::string(productionHost);
    }
    return links;
}

bool ServiceLinks::isUsableHost(std::string_view host) {
    std::string_view name = host;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        // inet_pton needs a terminated string, hence the copy. "[::1]:8443" gives it "::1" and
        // leaves ":8443" for the port check.
        const std::string address(host.substr(1, close - 1));
        in6_addr parsed{};
        if (address.empty() || inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
        const std::string_view rest = host.substr(close + 1);
        if (rest.empty()) return true;
        return rest.front() == ':' && isPort(rest.substr(1));
    }
    // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves ":1",
    // which is no port.
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1))) return false;
        name = host.substr(0, colon);
    }
    // Dotted digits are a host name by these rules, and inet_pton decides whether they make an
    // address; either way nothing but digits, letters, dots and hyphens reaches the address.
    return isHostName(name);
}

std::string ServiceLinks::url() const {
    return "https://" + host + std::string(path);
}

}  // namespace quib
