/*
 * Turns a request into a map of texts and back again. On the sending side a factory builds the
 * request, userInfo writes its name, the data folder and at most one payload text, and post hands
 * that map to the notification center. On the receiving side decode first matches the name and the
 * folder, then parses the payload and rebuilds the request through the same factories. Both
 * directions share requestName and normalizedDataDir, so a change to either changes what the two
 * sides must agree on.
 */
#include "settings/AppRequest.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quib {

using Kind = AppRequest::Kind;

namespace {

// decode finds a kind by walking this list, so a new kind must be added here as well as in
// requestName, or its notifications are dropped.
const Kind allKinds[] = {Kind::idleAnswered,    Kind::openLink, Kind::setAside,
                         Kind::noticeDismissed, Kind::syncNow,  Kind::logSyncNow,
                         Kind::openPopover,     Kind::quit,     Kind::checkForUpdates};

// The pointer refers into the map and lives no longer than it does. Null means the key is absent,
// which keeps that case apart from an empty text.
const std::string* lookup(const AppRequest::UserInfo& info, const char* key) {
    auto found = info.find(key);
    return found == info.end() ? nullptr : &found->second;
}

// An absolute URL: a scheme, a colon, then no white space or control characters.
bool isUrlText(const std::string& text) {
    // The first colon ends the scheme, so later ones, as before a port number, are ordinary
    // characters.
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits and the three signs count only after the first character: "h2:x" passes, "2h:x"
        // does not.
        bool ok = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    // A scheme with nothing behind it, such as "mailto:", is refused.
    if (colon + 1 >= text.size()) return false;
    for (char c : text) {
        // Where char is signed, bytes of non-ASCII text are negative and would fall under the 0x20
        // limit without this cast.
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    return true;
}

// Seconds since 1970 written as a decimal number (an integer or a real).
std::optional<Instant> parseSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char first = text.front();
    // strtod would skip leading white space and accept words such as "inf" or "nan"; checking the
    // first character rules these out. A signed "-inf" still gets through and is caught by the
    // isfinite test.
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')) {
        return std::nullopt;
    }
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text, so "12abc" is refused as a whole and not
    // read as 12.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    double ms = std::floor(seconds * 1000.0);
    // Far beyond any calendar the rest of the system can show.
    if (std::fabs(ms) > 1e17) return std::nullopt;
    // The limit above lies well inside the 64-bit range, so this conversion cannot overflow.
    return Instant(Milliseconds(static_cast<std::int64_t>(ms)));
}

// The sign is written apart from the digits because the whole part may be zero: -500 ms becomes
// "-0.5".
std::string secondsText(Instant at) {
    std::int64_t ms = at.time_since_epoch().count();
    bool negative = ms < 0;
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, which has no
    // positive signed counterpart.
    std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(ms)
                                       : static_cast<std::uint64_t>(ms);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 1000);
    if (std::uint64_t frac = magnitude % 1000; frac != 0) {
        std::string f = std::to_string(frac);
        // Padding restores the leading zeros: for 1050 ms the remainder 50 becomes "050", then
        // "05", giving "1.05". The remainder is not zero here, so the stripping loop stops at a
        // digit.
        f.insert(0, 3 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        text += "." + f;
    }
    return text;
}

}  // namespace

// Equality compares all fields, so a factory leaves those of other kinds at their defaults.
AppRequest AppRequest::idleAnswered(IdleResponse answer) {
    AppRequest r;
    r.kind = Kind::idleAnswered;
    r.response = answer;
    return r;
}

AppRequest AppRequest::openLink(std::string url) {
    AppRequest r;
    r.kind = Kind::openLink;
    r.link = std::move(url);
    return r;
}

AppRequest AppRequest::setAside(std::string value) {
    AppRequest r;
    r.kind = Kind::setAside;
    r.id = std::move(value);
    return r;
}

AppRequest AppRequest::noticeDismissed(Instant when) {
    AppRequest r;
    r.kind = Kind::noticeDismissed;
    r.at = when;
    return r;
}

AppRequest AppRequest::simple(Kind k) {
    AppRequest r;
    r.kind = k;
    return r;
}

std::string AppRequest::requestName(Kind k) {
    switch (k) {
        case Kind::idleAnswered:
            return "idle-answered";
        case Kind::openLink:
            return "open-link";
        case Kind::setAside:
            return "set-aside";
        case Kind::noticeDismissed:
            return "notice-dismissed";
        case Kind::syncNow:
            return "sync-now";
        case Kind::logSyncNow:
            return "logsync-now";
        case Kind::openPopover:
            return "open";
        case Kind::quit:
            return "quit";
        case Kind::checkForUpdates:
            return "check-for-updates";
    }
    // Reached only by a value outside the enumeration.
    return "sync-now";
}

std::string AppRequest::normalizedDataDir(const std::filesystem::path& dataDir) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(dataDir, ec);
    if (ec) absolute = dataDir;
    // weakly_canonical resolves the part of the path that exists and tidies the rest, so the
    // folder need not exist yet. If it fails, the path is cleaned as text only, with links left in
    // place.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    if (ec) resolved = absolute.lexically_normal();
    // Trailing slashes would make equal folders compare as different; the root "/" keeps its only
    // one.
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

AppRequest::UserInfo AppRequest::userInfo(const std::filesystem::path& dataDir) const {
    UserInfo info{{"request", requestName(kind)}, {"dataDir", normalizedDataDir(dataDir)}};
    switch (kind) {
        case Kind::idleAnswered:
            info["response"] = std::string(idleResponseName(response));
            break;
        case Kind::openLink:
            info["link"] = link;
            break;
        case Kind::setAside:
            info["id"] = id;
            break;
        case Kind::noticeDismissed:
            info["at"] = secondsText(at);
            break;
        default:
            break;
    }
    return info;
}

void AppRequest::post(const std::filesystem::path& dataDir,
                      DistributedNotificationCenter& center) const {
    // Building the map is inside the try as well, so a failure there is swallowed like one from
    // the center.
    try {
        center.post(name, userInfo(dataDir));
    } catch (...) {
        // A request the app never hears about is the same as no app running.
    }
}

std::optional<AppRequest> AppRequest::decode(const DistributedNotification& notification,
                                             const std::filesystem::path& dataDir) {
    return decode(std::optional<UserInfo>(notification.userInfo), dataDir);
}

std::optional<AppRequest> AppRequest::decode(const std::optional<UserInfo>& userInfo,
                                             const std::filesystem::path& dataDir) {
    if (!userInfo) return std::nullopt;
    const UserInfo& info = *userInfo;
    const std::string* request = lookup(info, "request");
    const std::string* folder = lookup(info, "dataDir");
    // The sender has already normalized its folder, so only the receiver's own path is normalized
    // before the texts are compared.
    if (!request || !folder || *folder != normalizedDataDir(dataDir)) return std::nullopt;
    for (Kind k : allKinds) {
        if (requestName(k) != *request) continue;
        switch (k) {
            case Kind::idleAnswered: {
                const std::string* answer = lookup(info, "response");
                if (!answer) return std::nullopt;
                auto parsed = idleResponseNamed(*answer);
                // A payload that is present but unusable rejects the whole request; no default
                // takes its place.
                if (!parsed) return std::nullopt;
                return idleAnswered(*parsed);
            }
            case Kind::openLink: {
                const std::string* url = lookup(info, "link");
                if (!url || !isUrlText(*url)) return std::nullopt;
                return openLink(*url);
            }
            case Kind::setAside: {
                const std::string* value = lookup(info, "id");
                // userInfo writes an id as it stands, so an empty one is turned away only here.
                if (!value || value->empty()) return std::nullopt;
                return setAside(*value);
            }
            case Kind::noticeDismissed: {
                const std::string* seconds = lookup(info, "at");
                if (!seconds) return std::nullopt;
                auto when = parseSeconds(*seconds);
                if (!when) return std::nullopt;
                return noticeDismissed(*when);
            }
            default:
                // Extra keys are ignored for the kinds without a payload.
                return simple(k);
        }
    }
    return std::nullopt;
}

}  // namespace quib
