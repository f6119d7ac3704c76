#pragma once
// The model of the app's crash-report window: the chosen crash (or none), the note and the
// reply address, the report composed again on every change, what stops a send, and the send
// itself in the background with its outcome. It lives on its owner's thread; observers hear
// of each field that changed, only when its value changed.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crash/CrashLog.hpp"
#include "crash/CrashOutcome.hpp"
#include "crash/CrashReport.hpp"
#include "crash/CrashReportService.hpp"
#include "crash/ServiceLinks.hpp"
#include "platform/TaskRunner.hpp"
#include "support/ChangeRule.hpp"
#include "support/Instant.hpp"

namespace quib {

class CrashReportModel : public std::enable_shared_from_this<CrashReportModel> {
public:
    enum class Property { choices, incident, note, replyTo, report, problem, sending };

    struct Sending {
        enum class Kind { idle, sending, finished };
        Kind kind = Kind::idle;
        std::optional<CrashOutcome> outcome;  // for `finished`

        static Sending idle() { return {}; }
        static Sending inFlight() { return {Kind::sending, std::nullopt}; }
        static Sending finished(CrashOutcome outcome) { return {Kind::finished, outcome}; }
        bool isFinishedSent() const {
            return kind == Kind::finished && outcome && outcome->wasSent();
        }
        friend bool operator==(const Sending&, const Sending&) = default;
    };

    using Clock = std::function<Instant()>;

    // A model offering the one crash the app found after its previous run.
    static std::shared_ptr<CrashReportModel> offering(const CrashLog& log,
                                                      CrashReportService service,
                                                      ServiceLinks links, TaskRunner& runner,
                                                      Clock clock);
    // A model for choosing among every crash log, on the latest of the last 30 days.
    static std::shared_ptr<CrashReportModel> choosing(CrashReportService service,
                                                      ServiceLinks links, Instant now,
                                                      TaskRunner& runner, Clock clock);

    ChangeRule<Property>& changes() { return changes_; }

    const std::vector<CrashLog>& choices() const { return choices_; }
    const std::optional<std::string>& incident() const { return incident_; }
    const std::string& note() const { return note_; }
    const std::string& replyTo() const { return replyTo_; }
    const std::optional<CrashReport>& report() const { return report_; }
    const std::optional<std::string>& problem() const { return problem_; }
    const Sending& sending() const { return sending_; }
    bool isOffer() const { return isOffer_; }
    const ServiceLinks& links() const { return links_; }
    const std::string& salt() const { return salt_; }

    // Each composes the report again when the value differs.
    void setIncident(std::optional<std::string> incident);
    void setNote(std::string note);
    void setReplyTo(std::string replyTo);

    const CrashLog* log() const;
    bool hasSomethingToSend() const;
    std::optional<std::string> limitSentence() const;
    bool canSend() const;
    std::optional<std::string> outcomeSentence() const;
    bool wasSent(std::string_view incident) const;

    // Starts sending the current report when canSend; returns at once.
    void send();

private:
    CrashReportModel(CrashReportService service, ServiceLinks links, TaskRunner& runner,
                     Clock clock);
    void compose();
    void arrived(const Uuid& sentId, CrashOutcome outcome);

    CrashReportService service_;
    ServiceLinks links_;
    TaskRunner& runner_;
    Clock clock_;
    ChangeRule<Property> changes_;

    std::vector<CrashLog> choices_;
    std::optional<std::string> incident_;
    std::string note_;
    std::string replyTo_;
    std::optional<CrashReport> report_;
    std::optional<std::string> problem_;
    Sending sending_;
    bool isOffer_ = false;
    std::map<std::string, CrashLog> logs_;
    std::string salt_;
};

}  // namespace quib
