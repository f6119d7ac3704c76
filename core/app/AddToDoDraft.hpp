#pragma once
// The whole state of the one-line to-do composer: the typed line, the caret, the picks and
// the menu's highlight. The view reports every edit through setText, calls the key and click
// operations, carries out the action they return and reports back through added or created.
// Nothing here reads the database or the clock; every question takes the directory.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AddToDoAction.hpp"
#include "app/AddToDoDestinationLine.hpp"
#include "app/AddToDoHint.hpp"
#include "app/AddToDoMenu.hpp"
#include "settings/AddToDoDirectory.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AddToDoDraft {
public:
    using Sigil = AddToDoSigil;

    // "@" or "#"; none for any other character.
    static std::optional<Sigil> sigilNamed(std::string_view character);
    static std::string_view character(Sigil sigil) { return sigil == Sigil::company ? "@" : "#"; }

    struct Token {
        Sigil sigil = Sigil::company;
        int start = 0;  // the sigil's character index
        int end = 0;    // the caret, or the end of the text
        std::string query;

        friend bool operator==(const Token&, const Token&) = default;
    };

    struct ListPreview {
        Uuid projectId;
        std::string title;

        friend bool operator==(const ListPreview&, const ListPreview&) = default;
    };

    AddToDoDraft() = default;

    const std::string& text() const { return text_; }
    // In characters; none stands for the end of the text.
    std::optional<int> caret() const { return caret_; }
    const std::optional<Uuid>& companyId() const { return companyId_; }
    const std::optional<Uuid>& projectId() const { return projectId_; }
    bool companyPickedWithAt() const { return companyPickedWithAt_; }
    int highlight() const { return highlight_; }
    const std::optional<Uuid>& lastAddedItemId() const { return lastAddedItemId_; }
    // The draft's own bookkeeping, readable so the host and the tests can see why a menu is
    // closed or what esc would take out.
    bool newProjectArmed() const { return newProjectArmed_; }
    std::optional<int> dismissedStart() const { return dismissedStart_; }
    std::optional<int> insertedStart() const { return insertedStart_; }
    bool insertedSpace() const { return insertedSpace_; }

    // The only way the view reports an edit. The caret is clamped into the text.
    void setText(std::string_view text, std::optional<int> caret = std::nullopt);
    // The nearest "@" or "#" before the caret that starts the line or follows white space.
    std::optional<Token> token() const;
    void reset() { *this = AddToDoDraft(); }
    // The line trimmed of white space and line breaks.
    std::string title() const;

    const Company* pickedCompany(const AddToDoDirectory& directory) const;
    const Project* pickedProject(const AddToDoDirectory& directory) const;
    // The picked project, else (nothing picked) the default destination's project.
    const Project* destination(const AddToDoDirectory& directory) const;
    bool hasPick(const AddToDoDirectory& directory) const;
    // The company picked with "@".
    const Company* atCompany(const AddToDoDirectory& directory) const;
    // The company a "#" menu lists first.
    std::optional<Uuid> scopeCompanyId(const AddToDoDirectory& directory) const;

    // The menu of the token at the caret, built afresh on every call; none shows no menu.
    std::optional<AddToDoMenu> menu(const AddToDoDirectory& directory) const;

    // Keys and clicks.
    void moveHighlight(int delta, const AddToDoDirectory& directory);
    void setHighlight(int index);
    std::optional<AddToDoMenu::Row> highlightedRow(const AddToDoDirectory& directory) const;
    void dismissMenu();
    void openMenu(Sigil sigil);
    AddToDoAction pick(const std::optional<AddToDoMenu::Row>& row,
                       const AddToDoDirectory& directory);
    AddToDoAction commit(bool start, const AddToDoDirectory& directory);
    // The host's reports after it carried out an action.
    void created(const Project& project);
    void choose(const Project& project);
    void added(const Uuid& itemId) { lastAddedItemId_ = itemId; }

    // What the line shows around it.
    std::optional<AddToDoDestinationLine> destinationLine(const AddToDoDirectory& directory) const;
    std::string spokenDestination(const AddToDoDirectory& directory) const;
    std::optional<ListPreview> listPreview(const AddToDoDirectory& directory) const;
    std::vector<AddToDoHint> hints(const AddToDoDirectory& directory) const;

    friend bool operator==(const AddToDoDraft&, const AddToDoDraft&) = default;

private:
    void removeToken(int start, int end);
    std::optional<Token> tokenIn(const std::vector<std::size_t>& cuts) const;

    std::string text_;
    std::optional<int> caret_;
    std::optional<Uuid> companyId_;
    std::optional<Uuid> projectId_;
    bool companyPickedWithAt_ = false;
    int highlight_ = 0;
    bool newProjectArmed_ = false;
    std::optional<int> dismissedStart_;
    std::optional<int> insertedStart_;
    bool insertedSpace_ = false;
    std::optional<Uuid> lastAddedItemId_;
};

}  // namespace quib
