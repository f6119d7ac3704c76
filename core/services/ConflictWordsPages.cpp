// Question cards and sentences: a record's questions become a page with its colour and
// subtitle, and each question its tag, prompt, summary, showing text, side pages, what
// changed since, closing sentence and command line; a page becomes a card.
#include <algorithm>
#include <set>

#include "model/CaseMapping.hpp"
#include "model/DurationFormat.hpp"
#include "services/ConflictWords.hpp"

namespace quib {

namespace {

// Stands in for a group without questions and for a record whose project and company give no
// colour.
constexpr const char* noColour = "#8E8E93";
constexpr const char* partSeparator = " \u00B7 ";

// The separator goes before each part but the first, even when the text so far is empty, so {"",
// "B"} joined by ", " gives ", B". The first part is told apart by its address, not by its text,
// because two parts can read the same.
std::string joinedTexts(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty() || &part != &parts.front()) text += separator;
        text += part;
    }
    return text;
}

// The fields whose later change a page tells about, by the question's unit.
std::vector<std::string_view> watchedFields(std::string_view unit) {
    // The names are the columns as the values maps key them. Any unit not listed here gets an
    // empty list, which makes changedSince take the last action that tells something instead of
    // comparing fields.
    if (unit == "end") return {"endedAt"};
    if (unit == "startedAt") return {"startedAt"};
    if (unit == "place") return {"projectId", "planItemId"};
    if (unit == "money") {
        std::vector<std::string_view> fields;
        for (const ConflictWords::MoneyField& field : ConflictWords::moneyFields()) {
            fields.push_back(field.column);
        }
        return fields;
    }
    if (unit == "currency") return {"currencyCode"};
    return {};
}

// An action that sets no values still tells something, but one that sets nothing beyond stretches
// and updatedAt doesn't, so such bookkeeping never makes a page say the record changed since.
bool tellsSomething(const ConflictAction& action) {
    if (action.kind == "entry.stretch") return false;
    if (action.values.empty()) return true;
    return std::any_of(action.values.begin(), action.values.end(), [](const auto& value) {
        return value.first != "stretches" && value.first != "updatedAt";
    });
}

// The pointer goes into the conflict's own sides, so it is good only while that conflict lives.
// Null means no side is provisional, or none carries the provisional letter.
const ConflictSide* showingSide(const Conflict& conflict) {
    if (!conflict.provisional) return nullptr;
    for (const ConflictSide& side : conflict.sides) {
        if (side.letter == *conflict.provisional) return &side;
    }
    return nullptr;
}

// Lets a text that opens the first item of a summary stand in the middle of the line. The cast to
// unsigned char is needed because tolower is undefined for negative char values, which bytes of
// UTF-8 text can be.
std::string lowerFirst(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// The project a question's colour and subtitle come from, and the company when the record
// is one.
struct PagePlace {
    std::optional<Uuid> project;
    std::optional<Uuid> company;
};

// At most one of the two ids is set. A question under a project leaves the company empty, and
// colorHex and subtitleParts then look the company up through the project's names.
PagePlace pagePlace(const ConflictWords::Question& question, const ConflictNames& names) {
    const Conflict& conflict = question.detail.conflict;
    PagePlace place;
    if (conflict.table == "project") {
        place.project = conflict.record;
    } else if (conflict.table == "company") {
        place.company = conflict.record;
    } else if (conflict.table == "plan_item") {
        // A plan item doesn't name its project in the conflict, so it is found through the
        // gathered names. An item missing there leaves the place empty, which ends in the fallback
        // colour and no subtitle.
        if (const auto at = names.todos.find(conflict.record); at != names.todos.end()) {
            place.project = at->second.projectId;
        }
    } else if (question.last) {
        // The last values are read rather than the current row, so an entry that is deleted for
        // now keeps its project, colour and subtitle.
        place.project = ConflictWords::uuidIn(*question.last, "projectId");
    }
    return place;
}

}  // namespace

// The colour, subtitle and day come from the group's first question alone, which relies on the
// questions of a group being about the same record.
ConflictPage ConflictWords::page(const Group& group) const {
    ConflictPage page{group.key, group.title, noColour, ""};
    if (!group.questions.empty()) {
        const Question& first = group.questions.front();
        page.colorHex = colorHex(first);
        std::vector<std::string> parts = subtitleParts(first);
        if (auto day = entryDay(first)) parts.push_back(*day);
        page.subtitle = joinedTexts(parts, partSeparator);
    }
    if (group.table == "plan_item") {
        const auto overlaps = std::count_if(
            group.questions.begin(), group.questions.end(),
            [](const Question& question) { return question.detail.conflict.kind == "overlap"; });
        // With three overlaps the button reads "Keep both, all 3". A single overlap needs no such
        // offer, since its own question page already has keepsBoth set.
        if (overlaps >= 2) {
            page.keepAllBoth =
                ConflictKeepAll{"Keep both, all " + std::to_string(overlaps), group.record.text()};
        }
    }
    // The order of the group is kept, and it matters: card takes its tag, showing text and summary
    // from the first page in this list.
    for (const Question& question : group.questions)
        page.questions.push_back(questionPage(question));
    return page;
}

// The shape and the later change are each worked out once and handed on, so the captions, asks,
// sentences and "now" text of a page can't disagree about them.
ConflictQuestionPage ConflictWords::questionPage(const Question& question) const {
    const Conflict& conflict = question.detail.conflict;
    const Shape shape = ConflictWords::shape(question);
    const std::optional<ConflictAction> since = changedSince(question);
    ConflictQuestionPage page;
    page.id = conflict.id;
    switch (shape) {
        case Shape::end:
        case Shape::start:
        case Shape::startAndEnd:
            page.tag = "Time";
            break;
        case Shape::place:
            page.tag = "Place";
            break;
        case Shape::money:
            page.tag = "Money";
            break;
        case Shape::rescale:
        case Shape::currency:
            page.tag = "Currency";
            break;
        case Shape::deleteVsChange:
            page.tag = "Deleted vs change";
            break;
        case Shape::parentDeleted:
            page.tag = "Deleted vs work";
            break;
        case Shape::archived:
            page.tag = "Archived";
            break;
        case Shape::overlap:
            page.tag = "Overlap";
            break;
        case Shape::change:
            page.tag = "Change";
            break;
    }
    page.prompt = prompt(shape, question);
    page.summary = summary(shape, question);
    page.showing = showing(shape, question);
    // In these two shapes neither side has replaced the other, so no side can be captioned as the
    // one showing.
    const bool bothStand = shape == Shape::archived || shape == Shape::overlap;
    for (const ConflictSide& side : conflict.sides) {
        ConflictSidePage sidePage;
        // Sides of an archived question are picked by name, in line with the words command offers.
        // A side without a name falls back to its head.
        sidePage.pick = conflict.kind == "archived" && side.name ? *side.name : side.head;
        if (bothStand) {
            sidePage.caption = "BOTH STAND";
        } else if (!since && conflict.provisional == side.letter) {
            sidePage.caption = "SHOWING NOW";
        } else {
            sidePage.caption = "OTHER";
        }
        sidePage.machine = side.machineName;
        SideWords words = sideWords(shape, question, side);
        sidePage.headline = std::move(words.headline);
        sidePage.detail = std::move(words.detail);
        sidePage.note = std::move(words.note);
        sidePage.button = std::move(words.button);
        sidePage.asks = asks(question, side, since);
        // Amounts are keyed by side letter. A side without an entry leaves the field unset rather
        // than showing an empty text.
        if (const auto amounts = question.detail.amounts.find(side.letter);
            amounts != question.detail.amounts.end()) {
            sidePage.amounts = amountsText(amounts->second);
        }
        page.sides.push_back(std::move(sidePage));
    }
    page.now = nowText(question, since);
    page.timeline = timeline(question);
    page.closing = closing(shape, question);
    page.command = command(conflict);
    page.keepsBoth = shape == Shape::overlap;
    page.decided = decided(question);
    return page;
}

// The card is built from the finished page, not from the questions, so its words are the same as
// those on the page it opens.
ConflictCard ConflictWords::card(const ConflictPage& page) {
    ConflictCard card{page.key, page.title, page.colorHex, "", "", ""};
    if (page.questions.empty()) return card;
    const ConflictQuestionPage& first = page.questions.front();
    card.tag = first.tag;
    card.showing = first.showing;
    card.summary = first.summary;
    // This counts the questions after the first, so a record with three questions ends in " +2".
    // It is apart from any count that the summary itself carries for its sides or fields.
    if (page.questions.size() > 1) card.summary += " +" + std::to_string(page.questions.size() - 1);
    return card;
}

// For a unit with watched fields, a later action counts only if it left a watched field different
// from what the showing side holds. For other units the last action that tells something is
// enough. None means that the page can treat the provisional side as still showing.
std::optional<ConflictAction> ConflictWords::changedSince(const Question& question) {
    const Conflict& conflict = question.detail.conflict;
    const std::vector<ConflictAction>& since = question.detail.since;
    const std::vector<std::string_view> watched = watchedFields(conflict.unit);
    if (conflict.unit == "existence" || watched.empty()) {
        // The walk goes from the back, so this relies on the actions being listed oldest first.
        for (auto at = since.rbegin(); at != since.rend(); ++at) {
            if (tellsSomething(*at)) return *at;
        }
        return std::nullopt;
    }
    const auto carries = [&](const ConflictAction& action) {
        return std::any_of(watched.begin(), watched.end(), [&](std::string_view field) {
            return action.values.contains(std::string(field));
        });
    };
    // Only the last action that sets a watched field is compared, since it overrides earlier ones.
    // If the showing side holds an end of 17:00 and later actions set 18:00 and then 17:00 again,
    // the result is none.
    const auto latest = std::find_if(since.rbegin(), since.rend(), carries);
    if (latest == since.rend()) return std::nullopt;
    const ConflictSide* showing = showingSide(conflict);
    static const ConflictValues none;
    // Without a showing side the comparison runs against an empty map, so any watched field the
    // action sets counts as changed. The empty map is static because a reference to it is held.
    const ConflictValues& shown = showing ? showing->values : none;
    for (std::string_view field : watched) {
        const auto set = latest->values.find(std::string(field));
        // A money action may carry just some of the six fields. Those it leaves out say nothing
        // about a change and are skipped.
        if (set == latest->values.end()) continue;
        const auto held = shown.find(std::string(field));
        if (held == shown.end() || held->second != set->second) return *latest;
    }
    return std::nullopt;
}

// The number of machines is the number of sides: two or fewer read "Two", three "Three", and four
// "4 machines". The sentences about a deletion, an archiving or a currency change have fixed roles
// and ignore the count.
std::string ConflictWords::prompt(Shape shape, const Question& question) const {
    const std::size_t count = question.detail.conflict.sides.size();
    const std::string subject = (count <= 2   ? std::string("Two")
                                 : count == 3 ? std::string("Three")
                                              : std::to_string(count)) +
                                " machines";
    switch (shape) {
        case Shape::end:
            return subject + " ended this at different times.";
        case Shape::start:
            return subject + " started this at different times.";
        case Shape::startAndEnd:
            return subject + " moved its start and its end past each other.";
        case Shape::place:
            return subject + " put this in different places.";
        case Shape::money:
            return subject + " set different terms.";
        case Shape::rescale:
            return subject + " set different currencies.";
        case Shape::currency:
            return "A currency change and an edit of its rates were made apart.";
        case Shape::deleteVsChange:
            return "One machine deleted this while another changed it.";
        case Shape::parentDeleted:
            return "One machine deleted this while another worked under it.";
        case Shape::archived:
            return "One machine archived this while another recorded time on it.";
        case Shape::overlap:
            return subject + " recorded the same time.";
        case Shape::change:
            // The sentence for this shape is the return after the switch, which also gives the
            // function a value on every path.
            break;
    }
    return subject + " changed this differently.";
}

// The extra count is for things that have no item of their own. Items {"a", "b", "c"} with an
// extra of 1 give "a · b +2": one for "c" and one for the extra.
std::string ConflictWords::joinedWithMore(const std::vector<std::string>& items,
                                          std::int64_t extra) {
    std::string text;
    if (!items.empty()) text = items[0];
    if (items.size() > 1) text += partSeparator + items[1];
    // The size is tested first because it is unsigned: subtracting 2 from a list of one would wrap
    // to a huge number.
    const std::int64_t more =
        static_cast<std::int64_t>(items.size() > 2 ? items.size() - 2 : 0) + extra;
    if (more >= 1) text += " +" + std::to_string(more);
    return text;
}

// Most shapes gather one item per side and leave the cutting to joinedWithMore. The first item
// alone carries the opening word, so three sides of an end question read "Ended 17:00 on A · 18:00
// on B +1". The archived and overlap shapes return their whole sentence from inside the switch and
// are not cut.
std::string ConflictWords::summary(Shape shape, const Question& question) const {
    const Conflict& conflict = question.detail.conflict;
    const std::vector<ConflictSide>& sides = conflict.sides;
    std::vector<std::string> items;
    std::int64_t extra = 0;
    const auto changeItems = [&] {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            items.push_back(i == 0 ? "Changed on " + sides[i].machineName : sides[i].machineName);
        }
    };
    // A side that leaves no values counts as deleting even without its flag set. The loops below
    // that list the changing sides test for the exact opposite, so a side lands in one role or the
    // other.
    const auto firstDeleting = [&]() -> std::string {
        for (const ConflictSide& side : sides) {
            if (side.deletes || side.values.empty()) return side.machineName;
        }
        return "?";
    };
    switch (shape) {
        case Shape::end:
            for (std::size_t i = 0; i < sides.size(); ++i) {
                // The side's values are overlaid on the record's last ones, so a side that doesn't
                // touch the end shows the end the record had. No end at all means the entry is
                // still running.
                const auto end = dateIn(resultingValues(question, sides[i]), "endedAt");
                const std::string on = " on " + sides[i].machineName;
                if (end) {
                    items.push_back((i == 0 ? "Ended " : "") + timeText(*end) + on);
                } else {
                    items.push_back((i == 0 ? "Running" : "running") + on);
                }
            }
            break;
        case Shape::start:
            for (std::size_t i = 0; i < sides.size(); ++i) {
                const auto start = dateIn(resultingValues(question, sides[i]), "startedAt");
                items.push_back((i == 0 ? "Started " : "") +
                                (start ? timeText(*start) : std::string("?")) + " on " +
                                sides[i].machineName);
            }
            break;
        case Shape::startAndEnd:
            for (std::size_t i = 0; i < sides.size(); ++i) {
                const std::string text = startOrEnd(sides[i]);
                items.push_back((i == 0 ? text : lowerFirst(text)) + " on " + sides[i].machineName);
            }
            break;
        case Shape::place: {
            std::vector<ConflictValues> resulting;
            // Having no project counts as a value of its own here, so one side in a project and
            // one in none make two.
            std::set<std::optional<Uuid>> projects;
            for (const ConflictSide& side : sides) {
                resulting.push_back(resultingValues(question, side));
                projects.insert(uuidIn(resulting.back(), "projectId"));
            }
            for (std::size_t i = 0; i < sides.size(); ++i) {
                // When all sides end in the same project, its name would read the same for each of
                // them, so the to-do's title tells them apart instead.
                const std::string name = projects.size() < 2
                                             ? todoTitle(uuidIn(resulting[i], "planItemId"))
                                             : projectName(uuidIn(resulting[i], "projectId"));
                items.push_back((i == 0 ? "On " : "") + name + " on " + sides[i].machineName);
            }
            break;
        }
        case Shape::money: {
            const std::vector<MoneyField> differing = differingMoneyFields(question);
            // With no differing field there is no amount to contrast, so the summary falls back to
            // naming the machines that changed the record.
            if (differing.empty()) {
                changeItems();
                break;
            }
            const MoneyField& field = differing.front();
            for (std::size_t i = 0; i < sides.size(); ++i) {
                items.push_back(
                    (i == 0 ? std::string(field.label) + " " : std::string()) +
                    moneyValue(field.column, resultingValues(question, sides[i]), question) +
                    " on " + sides[i].machineName);
            }
            // The summary shows the first differing field, and the rest are added to the count.
            // Three sides differing in two fields end in " +2": one for the third side and one for
            // the second field.
            extra = static_cast<std::int64_t>(differing.size()) - 1;
            break;
        }
        case Shape::rescale:
            for (const ConflictSide& side : sides) {
                // The code is read from the side's own values, not overlaid on the last ones, so a
                // side that sets no currency shows "?" rather than the old code.
                items.push_back(textIn(side.values, "currencyCode").value_or("?") + " on " +
                                side.machineName);
            }
            break;
        case Shape::currency:
            for (const ConflictSide& side : sides) {
                if (!changesCurrency(side)) {
                    std::string label = "rate";
                    // The label comes from the first money field the side carries, in the fixed
                    // order of moneyFields, whatever else it edited. "rate" remains when it
                    // carries none.
                    for (const MoneyField& field : moneyFields()) {
                        if (side.values.contains(std::string(field.column))) {
                            label = casemapping::lower(field.label);
                            break;
                        }
                    }
                    items.push_back(levelWord("project") + "'s " + label + " edited on " +
                                    side.machineName);
                } else {
                    items.push_back("Currency " +
                                    textIn(side.values, "currencyCode").value_or("?") + " on " +
                                    side.machineName);
                }
            }
            break;
        case Shape::deleteVsChange:
            // The deletion takes the first of the two places shown, so with one deleting and two
            // changing sides the text reads "Deleted on A · changed on B +1".
            items.push_back("Deleted on " + firstDeleting());
            for (const ConflictSide& side : sides) {
                if (!side.deletes && !side.values.empty()) {
                    items.push_back("changed on " + side.machineName);
                }
            }
            break;
        case Shape::parentDeleted:
            items.push_back(levelWord(conflict.table) + " deleted on " + firstDeleting());
            for (const ConflictSide& side : sides) {
                if (!side.deletes && !side.values.empty()) {
                    items.push_back(entriesRecorded(side) + " on " + side.machineName);
                }
            }
            break;
        case Shape::archived: {
            // Sides are found by name, not by position, so their order in the conflict doesn't
            // matter. A side without a name matches neither word.
            const auto named = [&](std::string_view name) -> std::string {
                for (const ConflictSide& side : sides) {
                    if (side.name == name) return side.machineName;
                }
                return "?";
            };
            return "Archived on " + named("archive") + partSeparator + "time recorded on " +
                   named("time");
        }
        case Shape::overlap: {
            std::vector<std::string> machines;
            for (const ConflictSide& side : sides) machines.push_back(side.machineName);
            return DurationFormat::hoursMinutes(static_cast<double>(overlapSeconds(question))) +
                   " h on both " + joinedTexts(machines, " and ");
        }
        case Shape::change:
            changeItems();
            break;
    }
    return joinedWithMore(items, extra);
}

// The time shared by all sides runs from the latest start to the earliest end. For 09:00–10:00 and
// 09:30–11:00 that is 09:30 to 10:00, or 1800 seconds.
std::int64_t ConflictWords::overlapSeconds(const Question& question) const {
    std::optional<std::int64_t> latestStart;
    std::optional<std::int64_t> earliestEnd;
    for (const ConflictSide& side : question.detail.conflict.sides) {
        const ConflictValues values = resultingValues(question, side);
        if (auto start = dateIn(values, "startedAt")) {
            latestStart = std::max(latestStart.value_or(unixSeconds(*start)), unixSeconds(*start));
        }
        // A running entry is taken to end at the reading's now, so the overlap of two running
        // entries grows with the reading's time, not with a clock read here.
        const std::int64_t end = unixSeconds(dateIn(values, "endedAt").value_or(reading.now));
        earliestEnd = std::min(earliestEnd.value_or(end), end);
    }
    if (!latestStart || !earliestEnd) return 0;
    // Entries that don't meet give a negative difference, which is shown as no overlap. For
    // 09:00–10:00 and 11:00–12:00 the raw result would be minus one hour.
    return std::max<std::int64_t>(*earliestEnd - *latestStart, 0);
}

// The order of the tests matters: the shapes where both sides stand are settled before the row is
// looked at, so a missing row there doesn't read as a deletion. A full text looks like "Showing
// 09:00–10:00 · Acme · Site, 3 Mar".
std::string ConflictWords::showing(Shape shape, const Question& question) const {
    std::string head;
    if (shape == Shape::archived || shape == Shape::overlap) {
        head = "Both stand for now";
    } else if (!question.row) {
        head = "Deleted for now";
    } else if (auto value = showingValue(shape, question)) {
        head = "Showing " + *value;
    } else {
        // Reached when there is a row but no single value to name, as for a deletion against a
        // change, or a start question whose row has no readable start.
        head = "Kept for now";
    }
    std::vector<std::string> place;
    // Company and project are joined into one part first, so the comma below separates just that
    // pair from the day.
    if (std::vector<std::string> parts = subtitleParts(question); !parts.empty()) {
        place.push_back(joinedTexts(parts, partSeparator));
    }
    if (auto day = entryDay(question)) place.push_back(*day);
    if (place.empty()) return head;
    return head + partSeparator + joinedTexts(place, ", ");
}

// Reads the current row, not a side, so it tells what is counted now even after a later change.
// None means there is no value to name, and showing and closing each have their own words for
// that.
std::optional<std::string> ConflictWords::showingValue(Shape shape,
                                                       const Question& question) const {
    if (!question.row) return std::nullopt;
    const ConflictValues& row = *question.row;
    switch (shape) {
        case Shape::end: {
            const auto end = dateIn(row, "endedAt");
            // A missing end is itself a value worth showing, unlike a missing start below, which
            // gives none.
            return end ? timeText(*end) : std::string("running");
        }
        case Shape::start: {
            const auto start = dateIn(row, "startedAt");
            if (!start) return std::nullopt;
            return timeText(*start);
        }
        case Shape::startAndEnd:
            return timeRange(row).first;
        case Shape::place:
            return placeText(row);
        case Shape::money: {
            const std::vector<MoneyField> differing = differingMoneyFields(question);
            // The same first differing field as in summary is used, so the card's showing text and
            // its summary speak of the same term. The billing type stands in when no field
            // differs.
            return moneyValue(differing.empty() ? "billingType" : differing.front().column, row,
                              question);
        }
        case Shape::rescale:
        case Shape::currency:
            return textIn(row, "currencyCode");
        case Shape::deleteVsChange:
        case Shape::parentDeleted:
        case Shape::archived:
        case Shape::overlap:
            return std::nullopt;
        case Shape::change:
            break;
    }
    return "what stands";
}

// Takes the result of changedSince. When shownValue finds nothing to quote from that action, the
// sentence names just the machine.
std::optional<std::string> ConflictWords::nowText(
    const Question& question, const std::optional<ConflictAction>& since) const {
    if (!since) return std::nullopt;
    const std::string who = since->machineName.value_or("another machine");
    if (auto value = shownValue(*since, question)) {
        return *value + " was set since on " + who + ". A pick replaces it.";
    }
    return "Changed since on " + who + ".";
}

// The tests run in the order showing uses, so both texts tell the same state. The two deletion
// shapes must be settled before the last line, because showingValue has no value for them.
std::string ConflictWords::closing(Shape shape, const Question& question) const {
    std::string text = "Your pick syncs to every machine. Until you pick, ";
    if (shape == Shape::archived || shape == Shape::overlap) return text + "both stand.";
    if (!question.row) return text + "it stays deleted.";
    if (shape == Shape::deleteVsChange || shape == Shape::parentDeleted) return text + "it stays.";
    return text + "totals and reports count " +
           showingValue(shape, question).value_or("what is showing") + ".";
}

// The words offered are those questionPage gives as picks for an archived question, and the side
// letters otherwise. An overlap can also be kept whole, so two sides a and b give "a|b|both".
std::string ConflictWords::command(const Conflict& conflict) {
    std::vector<std::string> words;
    if (conflict.kind == "archived") {
        words = {"time", "archive"};
    } else {
        for (const ConflictSide& side : conflict.sides) words.push_back(side.letter);
        if (conflict.kind == "overlap") words.push_back("both");
    }
    // The first eight characters of the id's text are enough for the command line; the full id is
    // on the page.
    return "quib-cli conflict pick " + conflict.id.text().substr(0, 8) + " " +
           joinedTexts(words, "|");
}

// The project's own colour wins, then its company's, then the fallback. A project that is missing
// from the gathered names leads straight to the fallback, as its company can't be known.
std::string ConflictWords::colorHex(const Question& question) const {
    PagePlace place = pagePlace(question, names);
    if (place.project) {
        if (const auto at = names.projects.find(*place.project); at != names.projects.end()) {
            if (at->second.colorHex) return *at->second.colorHex;
            place.company = at->second.companyId;
        }
    }
    if (place.company) {
        const auto at = names.companies.find(*place.company);
        if (at != names.companies.end() && at->second.colorHex) return *at->second.colorHex;
    }
    return noColour;
}

// The parts run from company to project. A project missing from the names gives no subtitle at
// all, while a missing company just leaves its part out.
std::vector<std::string> ConflictWords::subtitleParts(const Question& question) const {
    const Conflict& conflict = question.detail.conflict;
    if (conflict.table == "company") {
        const auto at = names.companies.find(conflict.record);
        if (at == names.companies.end()) return {};
        return {at->second.name};
    }
    const PagePlace place = pagePlace(question, names);
    if (!place.project) return {};
    const auto project = names.projects.find(*place.project);
    if (project == names.projects.end()) return {};
    std::vector<std::string> parts;
    if (project->second.companyId) {
        const auto company = names.companies.find(*project->second.companyId);
        if (company != names.companies.end()) parts.push_back(company->second.name);
    }
    parts.push_back(project->second.name);
    return parts;
}

// The day is that of the start in the last values, so an entry deleted for now still shows its
// day. Records of other tables have none.
std::optional<std::string> ConflictWords::entryDay(const Question& question) const {
    if (question.detail.conflict.table != "time_entry" || !question.last) return std::nullopt;
    const auto start = dateIn(*question.last, "startedAt");
    if (!start) return std::nullopt;
    return dayText(*start);
}

}  // namespace quib
