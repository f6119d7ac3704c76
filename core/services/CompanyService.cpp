/*
 * Checks, writes and deletes companies, and ends or unlinks the time entries that such a change
 * touches. add and update check the name and the currency before they open the transaction; what
 * depends on stored rows is checked inside it. Each write runs as one db_->write with an
 * ActionScope that names the action, and nested scopes give side effects such as stopped timers a
 * kind of their own. The stop and unlink helpers open no transaction and rely on the caller's.
 */
#include "services/CompanyService.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/RecordAccess.hpp"
#include "model/AgentStretch.hpp"
#include "model/CaseMapping.hpp"
#include "model/Currency.hpp"
#include "model/Heartbeat.hpp"
#include "model/Project.hpp"
#include "model/RescaleOverrun.hpp"
#include "services/LinkCopies.hpp"
#include "services/RecordQueries.hpp"

namespace quib {

using CompanyError = CompanyService::CompanyError;

// The sentence is built before upperCode is moved from. Inside the constructor call the order of
// evaluating the arguments is not fixed, so the text could be read after the move.
CompanyError CompanyError::invalidCurrency(std::string upperCode) {
    const std::string sentence = upperCode + " is not a currency code.";
    return CompanyError(Case::invalidCurrency, std::move(upperCode), sentence);
}
CompanyError CompanyError::emptyName() {
    return CompanyError(Case::emptyName, {}, "A name is required.");
}
CompanyError CompanyError::notFound() {
    return CompanyError(Case::notFound, {}, "That record no longer exists.");
}
CompanyError CompanyError::invalidMoney() {
    return CompanyError(Case::invalidMoney, {}, "Rates and amounts can't be negative.");
}
CompanyError CompanyError::rescaleTooLarge(const std::string& sentence) {
    return CompanyError(Case::rescaleTooLarge, {}, sentence);
}

std::string CompanyService::requiredName(std::string_view name) {
    std::string trimmed = casemapping::trimWhitespaceAndNewlines(name);
    if (trimmed.empty()) throw CompanyError::emptyName();
    return trimmed;
}

// Returns the code as Currency holds it, not the caller's text, so the form that is stored is the
// form that was checked.
std::string CompanyService::requiredCurrency(std::string_view code) {
    const Currency currency(code);
    if (!currency.isValidISOCode()) throw CompanyError::invalidCurrency(currency.code());
    return currency.code();
}

// Texts with the same bytes return at once; others are brought to NFC and compared, so "é" as one
// code point equals "e" followed by a combining accent. An ICU failure counts as different, which
// makes update keep the caller's text.
bool CompanyService::sameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return false;
    auto normal = [&](std::string_view text) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        return nfc->normalize(u, status);
    };
    // Both calls share one status, and ICU functions do nothing once it holds a failure, so the
    // single check afterwards covers both.
    const icu::UnicodeString na = normal(a);
    const icu::UnicodeString nb = normal(b);
    return U_SUCCESS(status) && na == nb;
}

std::set<Uuid> CompanyService::projectIds(Database& db, const Uuid& companyId) {
    std::set<Uuid> ids;
    for (const Row& row :
         db.query("SELECT id FROM project WHERE companyId = ?", {columnValue(companyId)})) {
        ids.insert(row.uuid("id"));
    }
    return ids;
}

namespace {

std::vector<Uuid> todoIdsOf(Database& db, const std::set<Uuid>& projectIds) {
    std::vector<Uuid> ids;
    // Without projects there is no value to put in the IN list, so the query is skipped.
    if (projectIds.empty()) return ids;
    std::vector<ColumnValue> values;
    for (const Uuid& id : projectIds) values.push_back(columnValue(id));
    for (const Row& row :
         db.query("SELECT id FROM plan_item WHERE projectId IN (" + valueMarks(values.size()) + ")",
                  values)) {
        ids.push_back(row.uuid("id"));
    }
    return ids;
}

// Keeps an entry from ending before it starts. One started at 10:05 and stopped when the clock
// says 10:00 ends at 10:05, with no length.
Instant endFor(const TimeEntry& entry, Instant now) {
    return std::max(entry.startedAt, now);
}

}  // namespace

void CompanyService::stopEntries(Database& db, const std::vector<TimeEntry>& entries, Instant now) {
    for (TimeEntry entry : entries) {
        entry.endedAt = endFor(entry, now);
        entry.updatedAt = now;
        updateAllColumns(db, entry);
        // The heartbeat is found by the entry's own id and goes in the same step that ends the
        // entry.
        deleteRecord<Heartbeat>(db, columnValue(entry.id));
    }
}

// The user's entries go through stopEntries, which also drops their heartbeats. Agents' entries
// come from a query of their own and are ended here, because their stretches have to be fitted
// too.
void CompanyService::stopRunningEntries(Database& db, const std::set<Uuid>& projectIds,
                                        Instant now) {
    std::vector<TimeEntry> users;
    for (TimeEntry& entry : RecordQueries::running(db)) {
        if (projectIds.contains(entry.projectId)) users.push_back(std::move(entry));
    }
    stopEntries(db, users, now);
    for (TimeEntry entry : RecordQueries::runningAgentTime(db)) {
        if (!projectIds.contains(entry.projectId)) continue;
        entry.endedAt = endFor(entry, now);
        // Runs after endedAt is set, so that it works on the entry with its new end.
        AgentStretch::fitStretches(entry);
        entry.updatedAt = now;
        updateAllColumns(db, entry);
    }
}

// Entries are picked by the to-do they are on, not by their own project, so a timer of another
// project that runs on one of these to-dos is stopped as well.
void CompanyService::stopTodoEntries(Database& db, const std::set<Uuid>& projectIds, Instant now) {
    const std::vector<Uuid> todos = todoIdsOf(db, projectIds);
    ActionScope::scope(db, ActionKind::entryStop, [&] {
        std::vector<TimeEntry> onTodos;
        for (TimeEntry& entry : RecordQueries::running(db)) {
            if (entry.planItemId &&
                std::find(todos.begin(), todos.end(), *entry.planItemId) != todos.end()) {
                onTodos.push_back(std::move(entry));
            }
        }
        stopEntries(db, onTodos, now);
    });
}

void CompanyService::unlinkTodoEntries(Database& db, const std::set<Uuid>& projectIds,
                                       Instant now) {
    const std::vector<Uuid> todos = todoIdsOf(db, projectIds);
    ActionScope::scope(db, ActionKind::entryUnlink, [&] {
        // Past this point projectIds has at least one id, since no projects means no to-dos, so
        // neither list in the statement is empty.
        if (todos.empty()) return;
        // The values must follow the order of the marks: the time, the to-do ids, then the project
        // ids. Two to-dos and three projects make six values.
        std::vector<ColumnValue> values{columnValue(now)};
        for (const Uuid& id : todos) values.push_back(columnValue(id));
        for (const Uuid& id : projectIds) values.push_back(columnValue(id));
        db.execute("UPDATE time_entry SET planItemId = NULL, updatedAt = ? WHERE planItemId IN (" +
                       valueMarks(todos.size()) + ") AND projectId NOT IN (" +
                       valueMarks(projectIds.size()) + ") AND linkCopy = 0",
                   values);
    });
}

Company CompanyService::add(std::string_view name, const std::string& colorHex,
                            std::string_view currencyCode,
                            std::optional<CompanyHeaderValue> headerValue, bool withDefaultProject,
                            bool billingEnabled, Instant now) const {
    const std::string trimmed = requiredName(name);
    const std::string code = requiredCurrency(currencyCode);
    Database& db = db_->writer();
    return db_->write([&] {
        Company company = placedCompany(db, trimmed, colorHex, code, now);
        company.headerValue = headerValue;
        ActionScope::scope(db, ActionKind::companyCreate, [&] {
            insertRecord(db, company);
            // The company row goes in first because the project's companyId refers to it. The rate
            // is 0 either way; billingEnabled only decides whether the project is hourly.
            if (withDefaultProject) {
                insertRecord(db, firstProject(company, "General", billingEnabled, 0, now));
            }
        });
        return company;
    });
}

Company CompanyService::update(Company edited, const std::optional<Company>& loaded, Instant now,
                               const Calendar& /*calendar*/) const {
    edited.name = requiredName(edited.name);
    edited.currencyCode = requiredCurrency(edited.currencyCode);
    edited.updatedAt = now;
    Database& db = db_->writer();
    return db_->write([&] {
        const std::optional<Company> stored = fetchRecord<Company>(db, columnValue(edited.id));
        if (!stored) throw CompanyError::notFound();
        // The agent always comes from the stored row, so an edit cannot turn a company into an
        // agent's or back.
        edited.agent = stored->agent;
        // A field that still equals what the caller loaded was left alone and takes the stored
        // value. If "Studio" was loaded, only the color was edited, and another write has renamed
        // it "Atelier" since, the result has the new color and the name "Atelier". Without loaded,
        // the caller's values stand.
        if (loaded) {
            if (sameText(edited.name, loaded->name)) edited.name = stored->name;
            if (sameText(edited.colorHex, loaded->colorHex)) edited.colorHex = stored->colorHex;
            if (sameText(edited.currencyCode, loaded->currencyCode)) {
                edited.currencyCode = stored->currencyCode;
            }
            if (edited.headerValue == loaded->headerValue) edited.headerValue = stored->headerValue;
            if (edited.isArchived == loaded->isArchived) edited.isArchived = stored->isArchived;
        }
        // Judged after the merge and against the stored row, so a company that is already archived
        // is not archived again and its timers are not stopped twice. Archiving or unarchiving
        // outranks other edits saved with it when the kind is chosen.
        const bool archiving = edited.isArchived && !stored->isArchived;
        const ActionKind kind = archiving ? ActionKind::companyArchive
                                : (!edited.isArchived && stored->isArchived)
                                    ? ActionKind::companyUnarchive
                                    : ActionKind::companyEdit;
        ActionScope::scope(db, kind, [&] {
            // An archive takes the link target of the repositories linked here away.
            const std::map<std::string, Uuid> linked = LinkCopies::linkTargetsByRepository(db);
            // The position comes from the stored row, so saving an old copy cannot undo a reorder.
            edited.sortOrder = stored->sortOrder;
            edited.archivedAt = RecordQueries::archivedAtAfterEdit(
                edited.isArchived, stored->isArchived, stored->archivedAt, now);
            if (archiving) {
                const std::set<Uuid> ids = projectIds(db, edited.id);
                ActionScope::scope(db, ActionKind::entryStop,
                                   [&] { stopRunningEntries(db, ids, now); });
            }
            const Currency from(stored->currencyCode);
            const Currency to(edited.currencyCode);
            // Only a different number of minor digits calls for rescaling. EUR to USD, with two
            // digits each, skips this block; EUR to JPY goes from two digits to none and rewrites
            // the company's projects.
            if (from.minorUnitDigits() != to.minorUnitDigits()) {
                const std::vector<Project> projects = fetchRecords<Project>(
                    db, "companyId = ?", {columnValue(edited.id)}, "sortOrder");
                // Checked against the stored rows, so a figure changed since the caller
                // read them is weighed too; the throw takes back the whole write.
                if (auto refusal = RescaleOverrun::sentence(
                        RescaleOverrun::list(projects, from, to), from, to)) {
                    throw CompanyError::rescaleTooLarge(*refusal);
                }
                ActionScope::scope(db, ActionKind::projectRescale, [&] {
                    for (const Project& project : projects) {
                        Project moved = project.rescaled(from, to);
                        moved.updatedAt = now;
                        updateAllColumns(db, moved);
                    }
                });
            }
            updateAllColumns(db, edited);
            // Needs both sides of the change: linked was read before the company row was written,
            // and this call has to come after it.
            LinkCopies::keepCopiesOfChangedLinks(db, linked);
        });
        return edited;
    });
}

// The order matters. Project ids and to-dos are looked up while their rows still exist, and timers
// are stopped before unlinking clears the planItemId they are found by. An unknown id gives an
// empty set of projects, so the two entry steps change nothing.
void CompanyService::remove(const Uuid& id, Instant now) const {
    Database& db = db_->writer();
    db_->write([&] {
        ActionScope::scope(db, ActionKind::companyDelete, [&] {
            const std::set<Uuid> ids = projectIds(db, id);
            stopTodoEntries(db, ids, now);
            unlinkTodoEntries(db, ids, now);
            deleteRecord<Company>(db, columnValue(id));
        });
    });
}

void CompanyService::reorder(const std::vector<Uuid>& ids, Instant now) const {
    Database& db = db_->writer();
    db_->write([&] {
        ActionScope::scope(db, ActionKind::companyReorder,
                           [&] { RecordQueries::writeSortOrder(db, "company", ids, now); });
    });
}

}  // namespace quib
