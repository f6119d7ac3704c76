/*
 * Keeps a composed report in step with what the user enters: a setter that changes a value runs
 * compose(), which turns the chosen log, note and address into report_, problem_ or both.
 * limitSentence() and canSend() judge that result when asked, and send() hands a copy to a
 * background task whose answer returns through arrived(). sending_ links these steps, going from
 * idle through sending to finished. Models come from offering() or choosing(), which compose once
 * before handing the model out.
 */
#include "crash/CrashReportModel.hpp"

#include <chrono>

#include "crash/CrashSends.hpp"

namespace quib {

// The salt is drawn once per model, so a report without a log keeps its id when the same text is
// composed again, and arrived() can recognise it.
CrashReportModel::CrashReportModel(CrashReportService service, ServiceLinks links,
                                   TaskRunner& runner, Clock clock)
    : service_(std::move(service)),
      links_(std::move(links)),
      runner_(runner),
      clock_(std::move(clock)),
      salt_(Uuid::random().text()) {}

std::shared_ptr<CrashReportModel> CrashReportModel::offering(const CrashLog& log,
                                                             CrashReportService service,
                                                             ServiceLinks links, TaskRunner& runner,
                                                             Clock clock) {
    // The shared pointer must own the model from the start, because send() relies on
    // weak_from_this(). make_shared cannot reach the private constructor.
    std::shared_ptr<CrashReportModel> model(
        new CrashReportModel(std::move(service), std::move(links), runner, std::move(clock)));
    model->isOffer_ = true;
    // Keys of logs_ and incident_ both take the upperIncident form. log() looks the text up
    // exactly, so setIncident needs that form too.
    const std::string id = upperIncident(log.incident());
    model->logs_.emplace(id, log);
    model->incident_ = id;
    model->compose();
    return model;
}

std::shared_ptr<CrashReportModel> CrashReportModel::choosing(CrashReportService service,
                                                             ServiceLinks links, Instant now,
                                                             TaskRunner& runner, Clock clock) {
    std::shared_ptr<CrashReportModel> model(
        new CrashReportModel(std::move(service), std::move(links), runner, std::move(clock)));
    for (auto& entry : model->service_.list(std::nullopt)) {
        model->choices_.push_back(std::move(entry.log));
    }
    for (const CrashLog& log : model->choices_) {
        model->logs_.emplace(upperIncident(log.incident()), log);
    }
    if (!model->choices_.empty()) {
        const CrashLog& latest = model->choices_.front();
        const Instant since =
            now - std::chrono::seconds(std::int64_t{CrashReportService::listDays} * 86'400);
        // A log without a readable time stays among the choices but is not preselected. With
        // listDays at 30 the cutoff is 2,592,000 seconds before now, and a crash exactly on it
        // still counts.
        if (const auto time = latest.time(); time && *time >= CrashTime::fromInstant(since)) {
            model->incident_ = upperIncident(latest.incident());
        }
    }
    model->compose();
    return model;
}

void CrashReportModel::setIncident(std::optional<std::string> incident) {
    if (changes_.set(incident_, std::move(incident), Property::incident)) compose();
}

void CrashReportModel::setNote(std::string note) {
    if (changes_.set(note_, std::move(note), Property::note)) compose();
}

void CrashReportModel::setReplyTo(std::string replyTo) {
    if (changes_.set(replyTo_, std::move(replyTo), Property::replyTo)) compose();
}

// Null when nothing is chosen or the id is unknown. The pointer stays good for the model's life,
// since logs_ is filled only while the model is being made.
const CrashLog* CrashReportModel::log() const {
    if (!incident_) return nullptr;
    const auto found = logs_.find(*incident_);
    return found == logs_.end() ? nullptr : &found->second;
}

void CrashReportModel::compose() {
    // An edit clears a failed outcome, but a sent one stays and keeps canSend() false. A send in
    // flight is left for arrived() to settle.
    if (sending_.kind == Sending::Kind::finished && !sending_.isFinishedSent()) {
        changes_.set(sending_, Sending::idle(), Property::sending);
    }
    std::optional<CrashReport> composed;
    std::optional<std::string> trouble;
    try {
        composed = service_.report(log(), note_, replyTo_, salt_);
    } catch (const CrashReport::Problem& failure) {
        trouble = failure.errorDescription();
        if (failure.kind() == CrashReport::Problem::Case::notAnAddress) {
            // The window still shows what would go, without the address.
            try {
                composed = service_.report(log(), note_, "", salt_);
            } catch (const std::exception&) {
                composed.reset();
            }
        }
    } catch (const std::exception& failure) {
        trouble = failure.what();
    }
    changes_.set(report_, std::move(composed), Property::report);
    changes_.set(problem_, std::move(trouble), Property::problem);
}

bool CrashReportModel::hasSomethingToSend() const {
    // A note that is too long leaves no report, so the answer then comes from the log and the
    // cleaned note.
    if (report_) return report_->incident.has_value() || report_->hasNote;
    if (log()) return true;
    return !CrashReport::cleanNote(note_).empty();
}

std::optional<std::string> CrashReportModel::limitSentence() const {
    // After a successful send the service would refuse the same crash as already sent, so the
    // limit stays silent and outcomeSentence() speaks alone.
    if (sending_.isFinishedSent() || !report_) return std::nullopt;
    const auto refused = service_.refusal(*report_, clock_());
    if (!refused || refused->kind == CrashOutcome::Kind::nothingToSend) return std::nullopt;
    return refused->sentence(links_.host);
}

bool CrashReportModel::canSend() const {
    return report_ && !problem_ && hasSomethingToSend() && !limitSentence() &&
           sending_.kind != Sending::Kind::sending && !sending_.isFinishedSent();
}

std::optional<std::string> CrashReportModel::outcomeSentence() const {
    if (sending_.kind != Sending::Kind::finished || !sending_.outcome) return std::nullopt;
    return sending_.outcome->sentence(links_.host);
}

bool CrashReportModel::wasSent(std::string_view incident) const {
    return service_.sent().hasSent(incident);
}

void CrashReportModel::send() {
    if (!canSend()) return;
    const CrashReport copy = *report_;
    // Marked before the task starts, so a second send() stops at canSend() and a quick answer is
    // not overwritten by the in-flight state.
    changes_.set(sending_, Sending::inFlight(), Property::sending);
    // The work touches none of the model: it gets copies, and the answer comes back through
    // the owner's thread to a model that may be gone by then.
    std::weak_ptr<CrashReportModel> weak = weak_from_this();
    runner_.run<CrashOutcome>(
        [service = service_, links = links_, clock = clock_, copy] {
            return service.send(copy, links, CrashReport::timeout, clock());
        },
        [weak, id = copy.id](CrashOutcome outcome) {
            if (const auto model = weak.lock()) model->arrived(id, outcome);
        });
}

// Runs when the answer arrives, perhaps after further edits. If the note changed meanwhile, the
// ids differ and the state returns to idle, so the new text does not carry the old text's outcome.
// Text changed back to what was sent has its id again and gets the outcome.
void CrashReportModel::arrived(const Uuid& sentId, CrashOutcome outcome) {
    if (report_ && report_->id == sentId) {
        changes_.set(sending_, Sending::finished(outcome), Property::sending);
    } else {
        changes_.set(sending_, Sending::idle(), Property::sending);
    }
}

}  // namespace quib
