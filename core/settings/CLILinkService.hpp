#pragma once
// Puts the command-line tool on the user's PATH by a symbolic link naming the tool's own
// file (and its manual page beside it), tells where it is linked now, and takes such links
// away. Every answer is read from the file system at the time of the call; only install()
// and uninstall() change anything.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct CLICommand {
    static constexpr const char* name = "quib-cli";
    static constexpr const char* manualPage = "quib-cli.1";
};

class CLILinkService {
public:
    struct Status {
        // A link of Quib's, as install replaces and uninstall removes it: one naming a copy of
        // the tool inside an app bundle, this very tool, or a file that is no longer there.
        bool linked = false;
        std::optional<std::string> path;
        std::optional<std::string> target;
        bool onPath = false;
        bool pointsHere = false;
        static Status nothing() { return {}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct Link {
        std::filesystem::path at;  // where the link lives
        std::filesystem::path to;  // what it names
        friend bool operator==(const Link&, const Link&) = default;
    };

    struct Plan {
        std::filesystem::path folder;
        std::vector<Link> links;  // the command's link, then the manual page's
        bool onPath = false;
        bool needsPassword = false;
        bool alreadyDone = false;
        std::vector<std::string> replaces;
        const Link& command() const { return links.front(); }
        std::optional<Link> manualPage() const {
            return links.size() > 1 ? std::optional<Link>(links[1]) : std::nullopt;
        }
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    struct Removal {
        std::vector<std::filesystem::path> links;
        bool needsPassword = false;
        friend bool operator==(const Removal&, const Removal&) = default;
    };

    class LinkError : public std::runtime_error {
    public:
        enum class Kind { notMoved, occupied, ownFolder, notAFolder, failed };
        LinkError(Kind kind, std::string path, std::string description = {});
        Kind kind() const { return kind_; }
        const std::string& path() const { return path_; }
        const std::string& description() const { return description_; }
        friend bool operator==(const LinkError& a, const LinkError& b) {
            return a.kind_ == b.kind_ && a.path_ == b.path_ && a.description_ == b.description_;
        }

    private:
        Kind kind_;
        std::string path_;
        std::string description_;
    };

    static const std::vector<std::string>& standardCandidates();
    static constexpr const char* standardFallback = "/usr/local/bin";

    // The executable is kept with its links resolved, so it names the real file.
    CLILinkService(const std::filesystem::path& executable, std::vector<std::string> path,
                   std::filesystem::path home, std::vector<std::string> candidates,
                   std::string fallback);

    const std::filesystem::path& executable() const { return executable_; }

    // The folders of a PATH value: cut at ":", empty pieces dropped, order and repeats kept.
    static std::vector<std::string> folders(const std::optional<std::string>& pathValue);

    // The tool's own manual page: inside an app bundle, among the app's resources; for a
    // tool installed under a prefix (prefix/bin), prefix/share/man/man1. None for a tool
    // without one beside it, as in a build folder.
    std::optional<std::filesystem::path> manualPage() const;
    Status status() const;
    // Throws LinkError (notMoved, notAFolder, ownFolder, occupied).
    Plan plan(const std::optional<std::filesystem::path>& folder) const;
    // Throws LinkError (failed); links made before a failure stay.
    void install(const Plan& plan) const;
    Removal removal() const;
    void uninstall(const Removal& removal) const;

    static std::string shellLine(const Plan& plan);
    static std::string shellLine(const Removal& removal);
    std::string sudoLine(const Plan& plan) const;
    std::string sudoLine(const Removal& removal) const;
    static std::string quoted(std::string_view word);

    // "~" and "~/…" expanded against home; anything else unchanged.
    std::filesystem::path folderURL(const std::string& text) const;

private:
    // The one reading of "a link of Quib's" that status, plan and removal share: a symbolic
    // link whose destination ends in the mark (another copy inside an app), names `own` (this
    // very tool or page), or is gone.
    bool isQuibLink(const std::filesystem::path& entry, std::string_view mark,
                    const std::filesystem::path& own) const;
    Status statusOf(const std::filesystem::path& entry, bool onPath) const;
    Plan folderPlan(const std::filesystem::path& folder) const;
    std::vector<std::filesystem::path> existingLinks() const;
    bool isOnPath(const std::filesystem::path& folder) const;
    bool runsFromReadOnlyVolume() const;

    std::filesystem::path executable_;
    std::vector<std::string> path_;
    std::filesystem::path home_;
    std::vector<std::string> candidates_;
    std::string fallback_;
};

}  // namespace quib
