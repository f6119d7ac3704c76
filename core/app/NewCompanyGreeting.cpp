/*
 * Works out the greeting's lines in the constructor, which first settles `firstToDo` and then
 * words `hint` and `footnote` to match it, so that order must stay. `typedTitle` stands apart and
 * trims typed text by Unicode character with ICU.
 */
#include "app/NewCompanyGreeting.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "model/OneLineText.hpp"

namespace quib {

namespace {

// A tab is a control character in Unicode, not a space separator, so it is named separately. A
// no-break space counts as blank, a line break does not.
bool isGreetingBlank(UChar32 c) {
    return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

NewCompanyGreeting::NewCompanyGreeting(const Company& company, const std::vector<Project>& projects,
                                       const std::vector<PlanItem>& items,
                                       const std::set<Uuid>& runningHere, const LevelNames& names)
    : placeholder(placeholderText) {
    using Level = LevelNames::Level;
    const std::string itemWord = names.inSentence(Level::todo, false);
    title = "First " + itemWord;
    // An agent or archived company gets no `firstToDo`, and so the plain hint and no footnote,
    // just like a company with neither items nor projects.
    if (!company.agent && !company.isArchived) {
        if (!items.empty()) {
            const PlanItem* first = &items.front();
            // Strictly earlier only: among equal times the list's first stays.
            for (const PlanItem& item : items)
                if (item.createdAt < first->createdAt) first = &item;
            // Copies the item, so the greeting keeps no pointer into the caller's list.
            firstToDo = FirstToDo::added(*first);
        } else if (!projects.empty()) {
            firstToDo = FirstToDo::ask(projects.front());
        }
    }
    const std::string lead = names.words(Level::company).singular + " added.";
    const std::string plain = lead + " Name it and pick a colour. Everything saves as you go.";
    if (!firstToDo) {
        hint = plain;
    } else if (const PlanItem* item = firstToDo->item()) {
        hint = plain;
        footnote = runningHere.contains(item->id)
                       ? std::string("Timer running. Stop it here or from the menu bar.")
                       : "Under " + company.name + " in the menu bar. Add more there with ⌘N.";
    } else {
        hint = lead + " Name it, pick a colour and add a first " + itemWord +
               ". Everything saves as you go.";
        footnote =
            "It goes under " + company.name + " in the menu bar, so there is something to start.";
    }
}

std::string NewCompanyGreeting::typedTitle(std::string_view typed) {
    const std::string flat = OneLineText::flattened(typed);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(flat.data(), static_cast<int32_t>(flat.size())));
    // Both positions count UTF-16 units, while blanks are tested by whole code points;
    // `moveIndex32` keeps a surrogate pair together.
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && isGreetingBlank(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start) {
        // `end` is exclusive, so the character before it is tested. For " a b " the range 0 to 5
        // shrinks to 1 to 4, giving "a b"; all blanks give an empty text.
        const int32_t before = text.moveIndex32(end, -1);
        if (!isGreetingBlank(text.char32At(before))) break;
        end = before;
    }
    std::string out;
    text.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

}  // namespace quib
