#pragma once
// The problem report a user reads and sends: a few header lines (versions, the machine, the
// crash, the reply address, the note) and the redacted crash log, cut down step by step until
// the whole text fits 128 KB. Its id comes from its text: the same crash composed twice with
// the same note and address has one id; a report without a log gets one per salt.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "crash/CrashLog.hpp"
#include "crash/CrashOutcome.hpp"
#include "crash/CrashRedaction.hpp"
#include "crash/ServiceLinks.hpp"
#include "platform/HostFacts.hpp"
#include "platform/HttpsPost.hpp"
#include "support/BuildSettings.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct CrashReport {
    Uuid id;
    std::string text;
    std::optional<std::string> replyTo;
    std::optional<std::string> incident;
    bool hasNote = false;

    // Neither a crash log nor a note: shown, never sent.
    bool isEmpty() const { return !incident && !hasNote; }

    static constexpr std::size_t mostTextBytes = 131'072;
    static constexpr std::size_t longestNote = 2000;
    static constexpr std::size_t longestReplyTo = 254;
    static constexpr std::size_t longestAddressName = 64;
    static constexpr std::size_t longestHostPart = 63;
    // The mailbox the crash-report service passes reports on to.
    static constexpr std::string_view mailbox = BuildSettings::crashMailbox;
    // Seconds the callers of a send give the post.
    static constexpr double timeout = 15;

    using Answer = CrashAnswer;
    using Outcome = CrashOutcome;
    using Reply = HttpReply;

    // Whether the text keeps to mostTextBytes. A log is fitted into it, but the lines around
    // the log come whole from the log and the user: a crafted log or a note of long
    // characters can pass it, and such a report is never posted.
    bool fitsLimit() const { return text.size() <= mostTextBytes; }

    // The POST of this report to the service: the five header fields, and a body of one JSON
    // line {id, replyTo when given, text}, keys in order and "/" unescaped.
    HttpRequest request(const ServiceLinks& links, double seconds) const;

    // The versions and machine a report names where the crash log does not.
    struct Facts {
        std::string version;
        std::optional<std::string> build;
        std::string macOS;
        std::string model;

        // This copy on this machine: the system's name and version with the kernel release
        // in brackets, and the firmware's product name.
        static Facts system(const HostFacts& host);

        friend bool operator==(const Facts&, const Facts&) = default;
    };

    class Problem : public std::exception {
    public:
        enum class Case { noteTooLong, notAnAddress, nothingToSend };

        static Problem noteTooLong(std::size_t length);
        static Problem notAnAddress(std::string address);
        static Problem nothingToSend();

        Case kind() const { return case_; }
        std::size_t length() const { return length_; }
        const std::string& address() const { return address_; }

        std::string errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const Problem& a, const Problem& b) {
            return a.case_ == b.case_ && a.length_ == b.length_ && a.address_ == b.address_;
        }

    private:
        Problem(Case kind, std::size_t length, std::string address);
        Case case_;
        std::size_t length_ = 0;
        std::string address_;
        std::string description_;
    };

    // Throws Problem (noteTooLong before notAnAddress). `log` may be null; `salt` enters the
    // id only without a log.
    static CrashReport compose(const CrashLog* log, std::string_view note, std::string_view replyTo,
                               const CrashRedaction& redaction, const Facts& facts,
                               std::string_view salt);

    // Line ends made line feeds, controls (but tabs and line feeds) and invisible or
    // direction-changing marks dropped, white space trimmed from both ends.
    static std::string cleanNote(std::string_view note);
    static bool isReplyAddress(std::string_view text);
    static Uuid makeId(std::string_view body, std::string_view salt);

    friend bool operator==(const CrashReport&, const CrashReport&) = default;
};

}  // namespace quib
