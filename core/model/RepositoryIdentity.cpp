/*
 * Turns the text of a repository address or folder into a key to compare by and a name to show.
 * Text goes through typed, which tries remote first and falls back to path; remote only takes the
 * text apart, while path also looks at the file system to resolve links. Remote keys are lowered
 * as a whole, but folder keys keep their letter case.
 */
#include "model/RepositoryIdentity.hpp"

#include <filesystem>
#include <system_error>

namespace quib {

namespace {

// A fixed ASCII set, so the result does not depend on the process's locale.
bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
    return text;
}

// Changes ASCII letters only; the bytes of other UTF-8 characters pass through untouched.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string afterLast(std::string_view text, char separator) {
    std::size_t at = text.rfind(separator);
    return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

}  // namespace

std::optional<RepositoryIdentity> RepositoryIdentity::remote(std::string_view text) {
    std::string_view t = trimmed(text);
    if (t.empty() || t.front() == '/' || t.front() == '.' || t.front() == '~') return std::nullopt;

    std::string host;
    std::string path;
    if (std::size_t scheme = t.find("://"); scheme != std::string_view::npos) {
        if (lowered(t.substr(0, scheme)) == "file") return std::nullopt;
        std::string_view rest = t.substr(scheme + 3);
        std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        // User and port are dropped so that they do not split one repository into several keys:
        // "git@host:22" becomes "host:22", then "host".
        std::string authority = afterLast(rest.substr(0, slash), '@');
        if (std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
            authority.resize(colon);
        }
        host = authority;
        path = std::string(rest.substr(slash + 1));
    } else {
        std::size_t colon = t.find(':');
        std::size_t slash = t.find('/');
        // A colon before any slash marks the "git@host:owner/repo.git" form. Otherwise the first
        // segment needs a dot to count as a host, so "owner/repo" gives none and typed reads it as
        // a folder. A folder such as "my.app/src" needs "./" in front to be read as one.
        if (colon != std::string_view::npos &&
            t.substr(0, colon).find('/') == std::string_view::npos) {
            host = afterLast(t.substr(0, colon), '@');
            path = std::string(t.substr(colon + 1));
        } else if (slash != std::string_view::npos &&
                   t.substr(0, slash).find('.') != std::string_view::npos) {
            host = std::string(t.substr(0, slash));
            path = std::string(t.substr(slash + 1));
        } else {
            return std::nullopt;
        }
    }

    while (!path.empty() && path.back() == '/') path.pop_back();
    // Trailing slashes are gone by now, so "repo.git/" loses its suffix as well.
    if (path.size() >= 4 && lowered(std::string_view(path).substr(path.size() - 4)) == ".git") {
        path.resize(path.size() - 4);
    }
    std::size_t leading = path.find_first_not_of('/');
    path = leading == std::string::npos ? std::string() : path.substr(leading);
    if (host.empty() || path.empty()) return std::nullopt;

    std::string name;
    std::size_t end = path.size();
    // Walks back over empty segments to the last one with text. For "owner/repo/" the first pass
    // finds nothing after the final slash, and the second takes "repo".
    while (end > 0) {
        std::size_t start = path.rfind('/', end - 1);
        std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (end > from) {
            name = path.substr(from, end - from);
            break;
        }
        if (start == std::string::npos) break;
        end = start;
    }
    if (name.empty()) name = path;
    return RepositoryIdentity(lowered(host + "/" + path), name);
}

RepositoryIdentity RepositoryIdentity::path(std::string_view text, const Place& place) {
    namespace fs = std::filesystem;
    std::string t(trimmed(text));
    // Only "~" alone or before a slash is expanded; "~name" stays as written and is taken as a
    // relative path.
    if (!t.empty() && t.front() == '~' && (t.size() == 1 || t[1] == '/') &&
        !place.home.empty()) {
        t = place.home.string() + t.substr(1);
    }
    fs::path location(t);
    // Empty text also counts as relative and ends up as the place's folder itself.
    if (location.is_relative()) location = place.folder / location;
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(location, ec);
    // When resolving fails, "." and ".." are removed by text alone and links stay unresolved.
    if (ec) resolved = location.lexically_normal();
    std::string key = resolved.string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    std::string name = fs::path(key).filename().string();
    // The root folder has no last component, so its key "/" serves as its name.
    if (name.empty()) name = key;
    return RepositoryIdentity(key, name);
}

RepositoryIdentity RepositoryIdentity::typed(std::string_view text, const Place& place) {
    if (std::optional<RepositoryIdentity> identity = remote(text)) return *identity;
    return path(text, place);
}

}  // namespace quib
