#include "app/AgentCopySheet.hpp"

#include <algorithm>
#include <cctype>

#include "model/DurationFormat.hpp"
#include "model/QuibFold.hpp"
#include "reports/ReportWording.hpp"
#include "services/AgentService.hpp"

namespace quib {

namespace {

// Both sides of a title comparison have to go through this, or equal titles could yield different
// keys.
FoldKey sheetTitleKey(std::string_view title) {
    return QuibFold::key(QuibFold::line(title));
}

std::string todoWord(const LevelNames& names) {
    return names.inSentence(LevelNames::Level::todo, false);
}

// Touches the first byte only. The cast to unsigned char is needed because toupper and tolower are
// undefined for negative values, which a plain char may hold.
std::string withFirstLetter(std::string text, bool upper) {
    if (!text.empty()) {
        const auto letter = static_cast<unsigned char>(text.front());
        text.front() = static_cast<char>(upper ? std::toupper(letter) : std::tolower(letter));
    }
    return text;
}

}  // namespace

std::string AgentCopySheet::place() const {
    return company.name + " \u00B7 " + project.name;
}

std::string AgentCopySheet::sourceTitle() const {
    return drag.title ? *drag.title : names.noToDoText();
}

std::string AgentCopySheet::sourceDetail() const {
    std::string text = drag.agentName + " \u00B7 " + drag.repositoryName + " \u00B7 ";
    // One span is shown by its clock times; any other number, none included, by count and sum.
    if (drag.spans.size() == 1) return text + rangeText(drag.spans.front(), calendar, locale);
    return text + std::to_string(drag.spans.size()) + " entries, " +
           DurationFormat::shortText(drag.seconds());
}

std::optional<PlanItem> AgentCopySheet::matchedToDo() const {
    const FoldKey key = sheetTitleKey(title);
    // An empty title must not match a to-do whose title also folds to nothing.
    if (key.bytes.empty()) return std::nullopt;
    // With several to-dos of the same key the first in the list wins.
    for (const PlanItem& item : todos)
        if (sheetTitleKey(item.title) == key) return item;
    return std::nullopt;
}

// The fixed to-do goes before the chosen one, and that before the typed title. Cleaning serves
// only to test whether the title is blank; the title is handed on as typed. A title that equals an
// existing to-do's still goes out as a title, since matchedToDo is not asked here.
AgentCopyToDo AgentCopySheet::todo() const {
    if (fixedToDo) return AgentCopyToDo::existing(fixedToDo->id);
    if (existingToDoId) return AgentCopyToDo::existing(*existingToDoId);
    if (!AgentService::cleanTitle(title).empty()) return AgentCopyToDo::titled(title);
    return AgentCopyToDo::none();
}

std::string AgentCopySheet::todoCaption() const {
    const std::string word = todoWord(names);
    // Checked before the blank title, because a fixed or chosen to-do needs no title at all.
    if (fixedToDo || existingToDoId || matchedToDo())
        return "Joins the existing " + word + " in " + project.name;
    if (AgentService::cleanTitle(title).empty())
        return "Type a title, or choose an existing " + word;
    if (drag.title && sheetTitleKey(*drag.title) == sheetTitleKey(title))
        return "New " + word + " in " + project.name + ", with the title " + drag.agentName +
               " wrote";
    return "New " + word + " in " + project.name;
}

bool AgentCopySheet::showsOverlap() const {
    return plan.overlapSeconds >= 1;
}

bool AgentCopySheet::offersParallel() const {
    // A running drag is never offered the parallel choice, however large the overlap.
    return plan.overlapSeconds >= 1 && !drag.isRunning;
}

std::optional<std::string> AgentCopySheet::timerNote() const {
    if (!drag.isRunning) return std::nullopt;
    // The timer is said to start where the last piece in the plan's own order begins, so the text
    // needs at least one piece.
    if (plan.startsTimer && !plan.extendPieces.empty())
        return "Goes on as your timer on " + project.name + " from " +
               AgentMark::shortTime(plan.extendPieces.back().lower, calendar, locale) +
               ", until you stop it. " + drag.agentName + "'s own time is recorded as before.";
    return project.name + " already has time running, so no timer starts.";
}

// Puts together up to two causes: time the project already has, and time the dragged entries share
// among themselves. Each is named only from one second on. With 600 seconds covered and none
// shared, the first stands alone and ends in a full stop; with none covered and 600 shared, the
// second stands alone and gets a capital letter.
std::optional<std::string> AgentCopySheet::warning() const {
    if (plan.overlapSeconds < 1) return std::nullopt;
    const double covered = plan.coveredSeconds();
    const double self = plan.selfOverlapSeconds;
    std::optional<std::string> first;
    if (covered >= 1)
        first = project.name + " already has " + DurationFormat::precise(covered) + " in this time";
    // Both causes can be below a second although the total is not, and then there is no warning.
    if (self < 1) return first ? std::optional<std::string>(*first + ".") : std::nullopt;
    const std::string second =
        "these time entries overlap each other for " + DurationFormat::precise(self);
    if (first) return *first + ", and " + second + ".";
    return withFirstLetter(second, true) + ".";
}

std::string AgentCopySheet::overlapCaption() const {
    const double total = plan.seconds;
    const double overlapped = plan.overlapSeconds;
    const bool covers = plan.coveredSeconds() >= 1;
    const bool selfOverlaps = plan.selfOverlapSeconds >= 1;
    if (overlap == AgentCopyOverlap::parallel) {
        if (selfOverlaps)
            return std::string("Each copy is added in full") +
                   (covers ? ", alongside what is there" : "") + ". " + project.name +
                   " then holds " + DurationFormat::precise(overlapped) +
                   " more than the time on the clock.";
        return "The whole copy is added alongside what is there. " + project.name + " then holds " +
               DurationFormat::precise(overlapped) + " twice.";
    }
    // What is left to add is under a second: of 1800 seconds with 1799.5 overlapped, 0.5 remain.
    if (total - overlapped < 1)
        return project.name + " already covers all of this time, so Extend adds nothing.";
    // A sorted copy, for listing by start time; timerNote reads the last piece in the plan's own
    // order.
    std::vector<InstantRange> pieces = plan.extendPieces;
    std::stable_sort(
        pieces.begin(), pieces.end(),
        [](const InstantRange& a, const InstantRange& b) { return a.lower < b.lower; });
    std::string list;
    for (const InstantRange& piece : pieces) {
        if (!list.empty()) list += ", ";
        list += rangeText(piece, calendar, locale);
    }
    if (selfOverlaps)
        return project.name + " gets the time on the clock once" +
               (covers ? ", less what it already covers" : "") + ": " + list +
               ". The copy that ends later is trimmed.";
    return "Only the time " + project.name + " does not already cover is added: " + list + ".";
}

std::optional<std::string> AgentCopySheet::existingCopiesNote() const {
    const std::optional<std::string> copied = ReportWording::copiedToText(plan.existingCopies);
    if (!copied) return std::nullopt;
    // Lowered because the text now follows another word.
    return "Already " + withFirstLetter(*copied, false) + ".";
}

double AgentCopySheet::addsSeconds() const {
    if (overlap == AgentCopyOverlap::parallel) return plan.seconds;
    return plan.extendSeconds();
}

std::string AgentCopySheet::durationText() const {
    return DurationFormat::precise(addsSeconds());
}

bool AgentCopySheet::canCopy() const {
    // With extend, a drop on fully covered time adds 0 seconds and cannot be copied, while
    // parallel counts the plan's full time. A to-do or a title is needed in both cases.
    return addsSeconds() >= 1 && !(todo() == AgentCopyToDo::none());
}

}  // namespace quib
