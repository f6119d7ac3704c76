#pragma once
// The composer of every text about questions between machines: the page of one record's
// questions and its card, each question's tag, prompt, summary, showing, closing and
// command line, the words and asks of each side, and the timeline of what was done.
//
// Everything here is pure: it reads the questions it is given, the names gathered for them
// and the reading, never the database, the clock or a setting, and it never fails. Times go
// only through the shared formatter cache, so a page of many questions makes no formatter
// after its first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/Conflict.hpp"
#include "services/ConflictNames.hpp"
#include "services/ConflictPage.hpp"
#include "services/ConflictQuestionView.hpp"
#include "services/ConflictReading.hpp"

namespace quib {

class ConflictWords {
public:
    using Question = ConflictQuestionView;
    using Group = ConflictViewGroup;

    // What kind of clash a question is; chooses its sentences and its sides' words.
    enum class Shape {
        end,
        start,
        startAndEnd,
        place,
        money,
        rescale,
        currency,
        deleteVsChange,
        parentDeleted,
        archived,
        overlap,
        change
    };

    struct SideWords {
        std::string headline;
        std::optional<std::string> detail{};
        std::optional<std::string> note{};
        std::string button;
        friend bool operator==(const SideWords&, const SideWords&) = default;
    };

    struct MoneyField {
        std::string_view column;
        std::string_view label;
        friend bool operator==(const MoneyField&, const MoneyField&) = default;
    };

    ConflictWords(ConflictNames gathered, ConflictReading context)
        : names(std::move(gathered)), reading(std::move(context)) {}

    ConflictNames names;
    ConflictReading reading;

    // --- Pages, cards and sentences ---

    ConflictPage page(const Group& group) const;
    ConflictQuestionPage questionPage(const Question& question) const;
    static ConflictCard card(const ConflictPage& page);
    // The later change of the record that the page tells about.
    static std::optional<ConflictAction> changedSince(const Question& question);
    std::string prompt(Shape shape, const Question& question) const;
    std::string summary(Shape shape, const Question& question) const;
    // The first two joined by " · ", then " +" and how many more there are.
    static std::string joinedWithMore(const std::vector<std::string>& items, std::int64_t extra);
    std::int64_t overlapSeconds(const Question& question) const;
    std::string showing(Shape shape, const Question& question) const;
    std::optional<std::string> showingValue(Shape shape, const Question& question) const;
    std::optional<std::string> nowText(const Question& question,
                                       const std::optional<ConflictAction>& since) const;
    std::string closing(Shape shape, const Question& question) const;
    // "quib-cli conflict pick 3F2A9C1D a|b".
    static std::string command(const Conflict& conflict);
    std::string colorHex(const Question& question) const;
    std::vector<std::string> subtitleParts(const Question& question) const;
    std::optional<std::string> entryDay(const Question& question) const;

    // --- Value texts and shapes ---

    static Shape shape(const Question& question);
    std::optional<std::string> decided(const Question& question) const;
    // "today", "yesterday", "3 Mar", "3 Mar 2024".
    std::string dayText(Instant date) const;
    std::string timeText(Instant date) const;
    // The record's last values overlaid with what the side would leave.
    static ConflictValues resultingValues(const Question& question, const ConflictSide& side);
    std::string startOrEnd(const ConflictSide& side) const;
    // "09:00–10:00" with its length "1:00 h", or "09:00–running" without one.
    std::pair<std::string, std::optional<std::string>> timeRange(
        const ConflictValues& values) const;
    static std::vector<MoneyField> differingMoneyFields(const Question& question);
    std::string moneyValue(std::string_view column, const ConflictValues& values,
                           const Question& question) const;
    std::string projectName(const std::optional<Uuid>& id) const;
    std::string todoTitle(const std::optional<Uuid>& id) const;
    std::string levelWord(std::string_view table) const;
    static std::string entriesRecorded(const ConflictSide& side);
    static bool editsProject(const ConflictSide& side);
    // Of a question on a company's currency: whether the side is the currency change's (it
    // changes the company), not the edits made apart from it.
    static bool changesCurrency(const ConflictSide& side);
    std::string currencyCode(const Conflict& conflict) const;

    // --- Side pages and asks ---

    SideWords sideWords(Shape shape, const Question& question, const ConflictSide& side) const;
    std::vector<std::string> asks(const Question& question, const ConflictSide& side,
                                  const std::optional<ConflictAction>& since) const;
    // A record a pick brings back or deletes: its title, and an entry's day and times,
    // "Call (3 Mar 09:00–10:00)".
    std::string plannedRecord(const ConflictPlanRecord& record) const;
    // An amount a currency pick restates: "Fee's fixed fee ¥7,500 as €7,500.00".
    std::string restatedAmount(const ConflictRestatement& restatement) const;
    // Minor units of a currency in the reading's locale.
    std::string amountText(std::int64_t minor, std::string_view code) const;
    // One amount a side leaves: "€ 95.00/h", "€ 900.00", or the billing type's name where
    // it leaves none the question is about.
    std::string amountValue(const ConflictAmount& amount) const;
    // The amounts a side leaves, project by project, each as typed: "Fix € 900.00, Cap
    // € 1500.00", and after each amount typed in another currency, or once after all of them
    // when they were all typed in one, " (restated from EUR)". None for no amounts.
    std::optional<std::string> amountsText(const std::vector<ConflictAmount>& amounts) const;
    // What a pick does to one amount: "Changes Fix's fixed fee ¥ 1200 to € 900.00".
    std::string movedAmount(const ConflictMove& move) const;
    // What the action sets the question's field to, as shown.
    std::optional<std::string> shownValue(const ConflictAction& action,
                                          const Question& question) const;
    std::string recordTitle(const Question& question) const;
    std::string placeText(const ConflictValues& values) const;
    std::optional<std::string> projectPath(const std::optional<Uuid>& id) const;
    static std::optional<std::string> changedFields(const ConflictSide& side);
    std::optional<std::string> moneyDetail(const ConflictValues& values, std::string_view except,
                                           const Question& question) const;
    static std::optional<std::string> rescaleCount(const Question& question,
                                                   const ConflictSide& side);
    std::optional<std::string> archivedName(const Uuid& id) const;
    std::optional<std::string> machineOfEntry(const ConflictValues& values) const;

    // --- Timelines ---

    std::vector<ConflictTimelineLine> timeline(const Question& question) const;
    std::string actionText(const ConflictAction& action) const;
    static std::string verb(const std::optional<std::string>& kind);
    std::string dateText(Instant date) const;
    // By time, then by action id text.
    static void sortTimeline(std::vector<std::pair<std::string, ConflictTimelineLine>>& lines);

    // --- Reading values ---

    // The six money fields with their labels, in their fixed order.
    static const std::vector<MoneyField>& moneyFields();
    // A text, or bytes that are UTF-8; none otherwise.
    static std::optional<std::string> textIn(const ConflictValues& values, std::string_view column);
    // A stored time text; none for anything else.
    static std::optional<Instant> dateIn(const ConflictValues& values, std::string_view column);
    // Sixteen bytes or a UUID text; none otherwise.
    static std::optional<Uuid> uuidIn(const ConflictValues& values, std::string_view column);
};

}  // namespace quib
