/*
 * Works out where a symbolic link to the running tool, and one to its manual page, should go, then
 * makes, reports or removes such links. plan() picks a folder and folderPlan() judges what is
 * already there; the resulting Plan is carried out by install() or turned into text by shellLine()
 * and sudoLine(). removal() and uninstall() form the same pair for taking links away. isQuibLink()
 * is the shared test of which entries may be replaced or removed. The disk can change between
 * planning and acting, so install() and uninstall() look at an entry again before touching it.
 */
#include "settings/CLILinkService.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "support/Uuid.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

// The tail of the tool's path inside an app bundle. The leading slash makes a match start at a
// path component: /Applications/Quib.app/Contents/MacOS/quib-cli ends in it, whatever the bundle's
// folder.
constexpr std::string_view commandMark = "/Contents/MacOS/quib-cli";
const std::string manualMark =
    std::string("/Contents/Resources/man/man1/") + CLICommand::manualPage;

// Tidies the text alone and follows no links. Paths are compared as text below, so /usr/local/bin/
// and /usr/local/./bin must both become /usr/local/bin. The size test keeps the root as a single
// slash.
fs::path standardPath(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Follows links as far as the path exists and tidies the rest. On a file system error the path is
// only tidied, so a caller gets a path either way.
fs::path resolvedStandardized(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? standardPath(path) : standardPath(real);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isSymbolicLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// Follows links, as a user would see the entry.
bool existsAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

// existsAt() alone is false for a dangling link, yet such a link still holds the name and would
// make a plain create fail.
bool somethingAt(const fs::path& path) {
    return existsAt(path) || isSymbolicLink(path);
}

// Reads one step of the link, not a whole chain. A relative destination is counted from the link's
// own folder: /usr/local/bin/quib-cli naming ../lib/quib-cli gives /usr/local/lib/quib-cli. An
// entry that is no link, or cannot be read, gives nothing.
std::optional<std::string> linkDestination(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
    fs::path destination = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    if (!destination.is_absolute()) destination = path.parent_path() / destination;
    return standardPath(destination).string();
}

// Climbs to the nearest folder that exists, because install() creates the missing ones below it.
// For ~/.local/bin with no ~/.local, the home folder is what gets tested.
bool canWrite(const fs::path& folder) {
    fs::path at = standardPath(folder);
    while (!existsAt(at) && at != "/" && at.has_parent_path() && at.parent_path() != at) {
        at = at.parent_path();
    }
    return ::access(at.c_str(), W_OK) == 0;
}

std::string errorText(int error) {
    return std::generic_category().message(error);
}

}  // namespace

// The base class is initialised before the members, so the message is built while path and
// description still hold their text; the moves into path_ and description_ come after. Only the
// failed kind puts the description in the message.
CLILinkService::LinkError::LinkError(Kind kind, std::string path, std::string description)
    : std::runtime_error([&] {
          switch (kind) {
              case Kind::notMoved:
                  return path +
                         " runs from Quib's disk image or a temporary place macOS made for it, "
                         "which goes away. Move Quib to Applications, open it from there, then "
                         "try again.";
              case Kind::occupied:
                  return path +
                         " is there and is not a link of Quib's, so it was left alone. Remove "
                         "it, or choose another folder with --dir.";
              case Kind::ownFolder:
                  return path + " is the command itself. Choose another folder with --dir.";
              case Kind::notAFolder:
                  return path + " is not a folder.";
              case Kind::failed:
                  return path + " could not be changed: " + description;
          }
          return path;
      }()),
      kind_(kind),
      path_(std::move(path)),
      description_(std::move(description)) {}

const std::vector<std::string>& CLILinkService::standardCandidates() {
    static const std::vector<std::string> folders{"~/.local/bin", "~/bin", "/opt/homebrew/bin",
                                                  "/usr/local/bin"};
    return folders;
}

// Resolving the executable here lets a tool started through its own link compare equal to what
// statusOf() resolves. PATH entries and candidates stay as typed until folderURL() expands them.
CLILinkService::CLILinkService(const fs::path& executable, std::vector<std::string> path,
                               fs::path home, std::vector<std::string> candidates,
                               std::string fallback)
    : executable_(resolvedStandardized(executable)),
      path_(std::move(path)),
      home_(std::move(home)),
      candidates_(std::move(candidates)),
      fallback_(std::move(fallback)) {}

// For /a::/b the middle piece has colon equal to start and is dropped, leaving /a and /b. After
// the last piece start is one past the size, which ends the loop. No value at all gives an empty
// list.
std::vector<std::string> CLILinkService::folders(const std::optional<std::string>& pathValue) {
    std::vector<std::string> out;
    const std::string text = pathValue.value_or("");
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t colon = text.find(':', start);
        if (colon == std::string::npos) colon = text.size();
        if (colon > start) out.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    return out;
}

fs::path CLILinkService::folderURL(const std::string& text) const {
    if (text == "~") return home_;
    // The slash is cut off with the tilde because joining an absolute path would discard home_:
    // ~/bin leaves bin, which is joined to home_.
    if (text.rfind("~/", 0) == 0) return home_ / text.substr(2);
    return fs::path(text);
}

std::optional<fs::path> CLILinkService::manualPage() const {
    const fs::path folder = executable_.parent_path();
    std::vector<fs::path> places = {folder.parent_path() / "Resources" / "man" / "man1" /
                                    CLICommand::manualPage};
    // Installed under a prefix (prefix/bin/quib-cli), the page is where the install lays it.
    if (folder.filename() == "bin") {
        places.push_back(folder.parent_path() / "share" / "man" / "man1" / CLICommand::manualPage);
    }
    for (const fs::path& page : places) {
        std::error_code ec;
        if (fs::is_regular_file(page, ec)) return page;
    }
    return std::nullopt;
}

// Compares tidied text, so a PATH entry that reaches the folder through a link of another name
// does not count.
bool CLILinkService::isOnPath(const fs::path& folder) const {
    const fs::path wanted = standardPath(folder);
    for (const auto& entry : path_) {
        if (standardPath(folderURL(entry)) == wanted) return true;
    }
    return false;
}

bool CLILinkService::runsFromReadOnlyVolume() const {
    struct statvfs info {};
    // A volume that cannot be asked counts as writable, so a failed query does not stop plan().
    if (::statvfs(executable_.c_str(), &info) != 0) return false;
    return (info.f_flag & ST_RDONLY) != 0;
}

// Lists whatever holds the command's name, links or not, PATH folders before candidates; callers
// filter it with isQuibLink(). A folder in both lists is looked at once.
std::vector<fs::path> CLILinkService::existingLinks() const {
    std::vector<fs::path> found;
    std::set<std::string> seen;
    std::vector<std::string> entries = path_;
    entries.insert(entries.end(), candidates_.begin(), candidates_.end());
    for (const auto& entry : entries) {
        fs::path folder = standardPath(folderURL(entry));
        if (!seen.insert(folder.string()).second) continue;
        fs::path link = folder / CLICommand::name;
        if (somethingAt(link)) found.push_back(link);
    }
    return found;
}

// A dangling link passes whatever it named, so one left by a deleted copy can be replaced or
// removed. A regular file never passes, which keeps it out of both replaces and removal.
bool CLILinkService::isQuibLink(const fs::path& entry, std::string_view mark,
                                const fs::path& own) const {
    if (!isSymbolicLink(entry)) return false;
    const auto destination = linkDestination(entry);
    return !existsAt(entry) ||
           (destination && (endsWith(*destination, mark) || *destination == own.string()));
}

// linked looks at the link's first step, pointsHere at the end of the whole chain. A regular file
// named quib-cli thus has a path and a target while linked is false; a dangling link has a path
// but no target.
CLILinkService::Status CLILinkService::statusOf(const fs::path& entry, bool onPath) const {
    const fs::path final = resolvedStandardized(entry);
    const bool exists = existsAt(final);
    Status s;
    s.linked = isQuibLink(entry, commandMark, executable_);
    s.path = entry.string();
    if (exists) s.target = final.string();
    s.onPath = onPath;
    s.pointsHere = exists && final == executable_;
    return s;
}

// PATH order decides, as it does for a shell: the first entry holding the name is reported even
// when it is not Quib's. Off PATH, only Quib's links are reported.
CLILinkService::Status CLILinkService::status() const {
    for (const auto& entry : path_) {
        fs::path candidate = folderURL(entry) / CLICommand::name;
        if (somethingAt(candidate)) return statusOf(candidate, true);
    }
    for (const auto& link : existingLinks()) {
        if (isQuibLink(link, commandMark, executable_)) return statusOf(link, false);
    }
    return Status::nothing();
}

CLILinkService::Plan CLILinkService::folderPlan(const fs::path& folder) const {
    std::error_code ec;
    if (existsAt(folder) && !fs::is_directory(folder, ec)) {
        throw LinkError(LinkError::Kind::notAFolder, folder.string());
    }
    Plan plan;
    plan.folder = folder;
    plan.links.push_back({folder / CLICommand::name, executable_});
    if (auto page = manualPage()) {
        plan.links.push_back(
            {folder.parent_path() / "share" / "man" / "man1" / CLICommand::manualPage, *page});
    }
    plan.alreadyDone = true;
    for (std::size_t i = 0; i < plan.links.size(); ++i) {
        const Link& link = plan.links[i];
        const std::string_view mark = i == 0 ? commandMark : std::string_view(manualMark);
        // The place holds the real file itself, not a link to it, and replacing it would leave a
        // link naming itself. Tested before the occupied case so that the message tells the true
        // cause.
        if (resolvedStandardized(link.at) == standardPath(link.to) && !isSymbolicLink(link.at)) {
            throw LinkError(LinkError::Kind::ownFolder, link.at.string());
        }
        if (!somethingAt(link.at)) {
            plan.alreadyDone = false;
            continue;
        }
        auto destination = linkDestination(link.at);
        // Tested before isQuibLink(), which is true for this link too and would list it as one to
        // replace.
        if (destination && *destination == link.to.string()) continue;
        if (isQuibLink(link.at, mark, link.to)) {
            plan.replaces.push_back(link.at.string());
            plan.alreadyDone = false;
            continue;
        }
        throw LinkError(LinkError::Kind::occupied, link.at.string());
    }
    plan.needsPassword = false;
    // A finished plan writes nothing and needs no password; otherwise one folder that cannot be
    // written is enough.
    if (!plan.alreadyDone) {
        for (const auto& link : plan.links) {
            if (!canWrite(link.at.parent_path())) plan.needsPassword = true;
        }
    }
    plan.onPath = isOnPath(folder);
    return plan;
}

CLILinkService::Plan CLILinkService::plan(const std::optional<fs::path>& folder) const {
    // A link made from either place would name a path that goes away, so this is refused before
    // any folder is considered.
    if (executable_.string().find("/AppTranslocation/") != std::string::npos ||
        runsFromReadOnlyVolume()) {
        throw LinkError(LinkError::Kind::notMoved, executable_.string());
    }
    if (folder) return folderPlan(standardPath(*folder));
    // A candidate must be on PATH, not blocked and writable. The fallback has no such conditions:
    // its plan may need a password or lie off PATH, and its errors are thrown.
    for (const auto& candidate : candidates_) {
        fs::path expanded = folderURL(candidate);
        if (!isOnPath(expanded)) continue;
        try {
            Plan p = folderPlan(standardPath(expanded));
            if (!p.needsPassword) return p;
        } catch (const LinkError&) {
            // A candidate in the way is passed over; only the fallback's failure is told.
        }
    }
    return folderPlan(standardPath(folderURL(fallback_)));
}

void CLILinkService::install(const Plan& plan) const {
    for (const auto& link : plan.links) {
        if (linkDestination(link.at) == link.to.string()) continue;
        const fs::path dir = link.at.parent_path();
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw LinkError(LinkError::Kind::failed, link.at.string(), errorText(ec.value()));
        const bool replacing = std::find(plan.replaces.begin(), plan.replaces.end(),
                                         link.at.string()) != plan.replaces.end();
        if (!replacing) {
            // The plan found the place empty: the link is made there in one step that fails
            // when anything has appeared since, so nobody else's file is ever replaced.
            fs::create_symlink(link.to, link.at, ec);
            if (!ec) continue;
            if (ec == std::errc::file_exists) {
                // Another run may have made the very same link in the meantime; that counts as
                // success.
                if (linkDestination(link.at) == link.to.string()) continue;
                throw LinkError(LinkError::Kind::occupied, link.at.string());
            }
            throw LinkError(LinkError::Kind::failed, link.at.string(), errorText(ec.value()));
        }
        // A link the plan may replace: only while it is still a link.
        if (!isSymbolicLink(link.at) && somethingAt(link.at)) {
            throw LinkError(LinkError::Kind::occupied, link.at.string());
        }
        // The new link is made under a random name in the same folder and renamed over the old
        // one. Such a rename is a single step, so the command's name is never missing in between,
        // and it replaces the link itself, not the file it names.
        const fs::path temp =
            dir / ("." + link.at.filename().string() + "." + Uuid::random().text());
        fs::create_symlink(link.to, temp, ec);
        if (!ec && ::rename(temp.c_str(), link.at.c_str()) != 0) {
            ec = std::error_code(errno ? errno : EIO, std::generic_category());
        }
        if (ec) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw LinkError(LinkError::Kind::failed, link.at.string(), errorText(ec.value()));
        }
    }
}

// A page is looked for only beside a command link of Quib's: /usr/local/bin/quib-cli leads to
// /usr/local/share/man/man1/quib-cli.1. It must pass isQuibLink() on its own, so a regular file
// there stays.
CLILinkService::Removal CLILinkService::removal() const {
    Removal r;
    const fs::path ownPage = manualPage().value_or(fs::path());
    for (const auto& entry : existingLinks()) {
        if (!isQuibLink(entry, commandMark, executable_)) continue;
        r.links.push_back(entry);
        fs::path page =
            entry.parent_path().parent_path() / "share" / "man" / "man1" / CLICommand::manualPage;
        if (isQuibLink(page, manualMark, ownPage)) r.links.push_back(page);
    }
    for (const auto& link : r.links) {
        if (!canWrite(link.parent_path())) r.needsPassword = true;
    }
    return r;
}

void CLILinkService::uninstall(const Removal& removal) const {
    for (const auto& link : removal.links) {
        // An entry that has gone, or become a regular file since removal() ran, is left alone.
        // remove() deletes the link, not its target.
        if (!isSymbolicLink(link)) continue;
        std::error_code ec;
        fs::remove(link, ec);
        if (ec) throw LinkError(LinkError::Kind::failed, link.string(), errorText(ec.value()));
    }
}

// A word made only of plain characters stays bare; any other is put in single quotes. A quote
// inside closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
// empty word becomes '' so that it still counts as an argument.
std::string CLILinkService::quoted(std::string_view word) {
    constexpr std::string_view safe =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:@";
    bool plain = !word.empty();
    for (char c : word) {
        if (safe.find(c) == std::string_view::npos) {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Joined with && so that a failed step stops the rest. A link that is already right is included
// too and simply made again.
std::string CLILinkService::shellLine(const Plan& plan) {
    std::string line;
    for (const auto& link : plan.links) {
        if (!line.empty()) line += " && ";
        // GNU ln has no -h; -n keeps a link to a folder from being followed.
        line += "/bin/mkdir -p " + quoted(link.at.parent_path().string()) + " && /bin/ln -sfn " +
                quoted(link.to.string()) + " " + quoted(link.at.string());
    }
    return line;
}

std::string CLILinkService::shellLine(const Removal& removal) {
    // With no links the line must still be a command that succeeds.
    if (removal.links.empty()) return "true";
    std::string line = "/bin/rm -f";
    for (const auto& link : removal.links) line += " " + quoted(link.string());
    return line;
}

// Passes the planned folder on, so the run under sudo is not left to choose one from another PATH
// or home.
std::string CLILinkService::sudoLine(const Plan& plan) const {
    return "sudo " + quoted(executable_.string()) + " install --dir " +
           quoted(plan.folder.string());
}

std::string CLILinkService::sudoLine(const Removal&) const {
    return "sudo " + quoted(executable_.string()) + " uninstall";
}

}  // namespace quib
