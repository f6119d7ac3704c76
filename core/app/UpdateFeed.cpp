/*
 * Supplies the feed address, download host and request headers, and works out which hosts the
 * requests reach. The host list takes two full addresses through a small parser and adds the
 * download host as it stands. The cookie test then compares a domain with one host, using the same
 * ASCII lower-casing as the list. The only lasting state is two constants built on first use.
 */
#include "app/UpdateFeed.hpp"

#include <algorithm>

#include "support/BuildSettings.hpp"

namespace quib {

namespace {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A to Z change, whatever the locale; bytes of multi-byte characters pass through
        // untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

const std::string& UpdateFeed::address() {
    static const std::string made =
        "https://" + std::string(BuildSettings::webHost) + "/updates/appcast.xml";
    return made;
}

std::string_view UpdateFeed::downloadHost() {
    return BuildSettings::downloadHost;
}

const std::map<std::string, std::string>& UpdateFeed::headers() {
    static const std::map<std::string, std::string> fixed = {
        {"Accept", "*/*"}, {"Accept-Language", "*"}, {"Accept-Encoding", "identity"}};
    return fixed;
}

std::string UpdateFeed::userAgent(std::string_view version) {
    return "Quib/" + std::string(version);
}

std::map<std::string, std::string> UpdateFeed::allHeaders(std::string_view version) {
    // A copy, so adding the version's entry leaves the shared constant map as it was.
    auto all = headers();
    all["User-Agent"] = userAgent(version);
    return all;
}

std::optional<UpdateFeed::Address> UpdateFeed::parse(std::string_view text) {
    for (const char c : text) {
        // Without the cast, a signed char would make bytes from 0x80 up negative and so reject
        // them as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(text[i], i == 0)) return std::nullopt;
    }
    Address parts;
    parts.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // Without "//" the result still holds the scheme, with an empty host, so callers must test the
    // host as well as the optional.
    if (rest.substr(0, 2) != "//") return parts;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" ends the user part, so "u@h:80" leaves "h:80" and the host becomes "h".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // A bracketed host contains colons of its own, so it is cut at the bracket and not at the
    // first colon: "[::1]:80" gives "::1". An unclosed bracket fails the parse.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = std::string(authority.substr(1, close - 1));
    } else {
        parts.host = std::string(authority.substr(0, authority.find(':')));
    }
    return parts;
}

std::vector<std::string> UpdateFeed::cookieHosts(std::string_view feed) {
    return cookieHosts(address(), downloadHost(), feed);
}

std::vector<std::string> UpdateFeed::cookieHosts(std::string_view feedAddress,
                                                 std::string_view downloads,
                                                 std::string_view feed) {
    std::vector<std::string> hosts;
    const auto add = [&](std::string_view host) {
        // An address that parses without a host ends here and adds nothing.
        if (host.empty()) return;
        std::string lowered = asciiLower(host);
        if (std::find(hosts.begin(), hosts.end(), lowered) == hosts.end()) {
            hosts.push_back(std::move(lowered));
        }
    };
    if (const auto parts = parse(feedAddress)) add(parts->host);
    add(downloads);
    if (const auto parts = parse(feed)) add(parts->host);
    return hosts;
}

bool UpdateFeed::cookie(std::string_view domain, std::string_view reaches) {
    const std::string cookieDomain = asciiLower(domain);
    const std::string host = asciiLower(reaches);
    if (!cookieDomain.empty() && cookieDomain.front() == '.') {
        if (host == std::string_view(cookieDomain).substr(1)) return true;
        // The leading dot stays in the suffix test, so ".a.b" reaches "x.a.b" but not "xa.b". The
        // size test demands at least one character before the dot.
        return host.size() > cookieDomain.size() && host.ends_with(cookieDomain);
    }
    return host == cookieDomain;
}

}  // namespace quib
