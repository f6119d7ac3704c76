/*
 * Checks and writes project rows: each change runs inside one write of the app database, under an
 * action scope that names its kind. Creating and updating check the name and money before that
 * write opens, then read the company inside it, since the company decides the billing type and the
 * currency. An update is a three-way merge of the edited project, the one the editor loaded and
 * the stored row, followed by the adjustments that depend on the merged result. Stopping entries
 * is left to CompanyService, link copies to LinkCopies and positions to RecordQueries.
 */
#include "services/ProjectService.hpp"

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "model/Currency.hpp"
#include "model/RescaleOverrun.hpp"
#include "services/LinkCopies.hpp"
#include "services/RecordQueries.hpp"

namespace quib {

using CompanyError = CompanyService::CompanyError;

namespace {

// Two missing texts are the same, but a missing one never equals a present one, even an empty one.
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return CompanyService::sameText(*a, *b);
}

// Takes the stored value when the edit left the field as loaded.
template <class T>
void merge(T& edited, const T& loaded, const T& stored) {
    // With 5000 loaded and 6000 stored since, an edit still at 5000 takes 6000, while an edit to
    // 7000 stays and overwrites the 6000.
    if (edited == loaded) edited = stored;
}

}  // namespace

void ProjectService::checkMoney(std::int64_t rateMinor, std::int64_t amountMinor,
                                std::int64_t prepaidSeconds) {
    if (rateMinor < 0 || amountMinor < 0 || prepaidSeconds < 0) throw CompanyError::invalidMoney();
}

Project ProjectService::add(const Uuid& companyId, std::string_view name, BillingType billingType,
                            std::int64_t rateMinor, std::int64_t amountMinor,
                            std::int64_t prepaidSeconds, std::optional<CapReset> capReset,
                            std::optional<std::string> colorHex, Instant now) const {
    const std::string trimmed = CompanyService::requiredName(name);
    checkMoney(rateMinor, amountMinor, prepaidSeconds);
    Database& db = db_->writer();
    return db_->write([&] {
        const std::optional<Company> company = fetchRecord<Company>(db, columnValue(companyId));
        if (!company) throw CompanyError::notFound();
        // Archived projects count too. Positions 0, 1 and 4 give the new project 5; a company
        // without projects gives NULL, and so 0.
        const DatabaseValue largest = db.scalar(
            "SELECT MAX(sortOrder) FROM project WHERE companyId = ?", {columnValue(companyId)});
        Project project;
        project.id = Uuid::random();
        project.companyId = companyId;
        project.name = trimmed;
        // Under an agent's company the money passed in is dropped without an error, though a
        // negative value has already thrown.
        if (company->agent) {
            project.billingType = BillingType::nonBillable;
        } else {
            project.billingType = billingType;
            project.rateMinor = rateMinor;
            project.amountMinor = amountMinor;
            project.prepaidSeconds = prepaidSeconds;
        }
        project.capReset = capReset;
        // Tests the type the project ended up with, not the argument, so a capped type asked for
        // under an agent's company brings no monthly reset.
        if (!capReset && project.billingType == BillingType::cappedHourly) {
            project.capReset = CapReset::monthly;
        }
        project.sortOrder = isNull(largest) ? 0 : std::get<std::int64_t>(largest) + 1;
        project.currencyCode = company->currencyCode;
        project.colorHex = std::move(colorHex);
        project.createdAt = now;
        project.updatedAt = now;
        ActionScope::scope(db, ActionKind::projectCreate, [&] { insertRecord(db, project); });
        return project;
    });
}

Project ProjectService::update(Project edited, const std::optional<Project>& loaded, Instant now,
                               const Calendar& /*calendar*/) const {
    edited.name = CompanyService::requiredName(edited.name);
    checkMoney(edited.rateMinor, edited.amountMinor, edited.prepaidSeconds);
    edited.updatedAt = now;
    Database& db = db_->writer();
    return db_->write([&] {
        const std::optional<Project> stored = fetchRecord<Project>(db, columnValue(edited.id));
        if (!stored) throw CompanyError::notFound();
        // The repository always comes from the stored row, so a save through here cannot change
        // it.
        edited.repository = stored->repository;
        // Without a loaded project there is nothing to compare, and the edit's own values stand
        // for all the fields merged below.
        if (loaded) {
            if (CompanyService::sameText(edited.name, loaded->name)) edited.name = stored->name;
            merge(edited.companyId, loaded->companyId, stored->companyId);
            if (edited.billingType == loaded->billingType) {
                // Through the setter: a type that changes brings its cap reset.
                edited.assignBillingType(stored->billingType);
            }
            merge(edited.rateMinor, loaded->rateMinor, stored->rateMinor);
            merge(edited.amountMinor, loaded->amountMinor, stored->amountMinor);
            merge(edited.prepaidSeconds, loaded->prepaidSeconds, stored->prepaidSeconds);
            merge(edited.capReset, loaded->capReset, stored->capReset);
            if (sameOptionalText(edited.colorHex, loaded->colorHex))
                edited.colorHex = stored->colorHex;
            merge(edited.isArchived, loaded->isArchived, stored->isArchived);
            if (sameOptionalText(edited.currencyCode, loaded->currencyCode)) {
                edited.currencyCode = stored->currencyCode;
            }
        }
        // Read after the merge: a flag left as loaded has taken the stored value by now, so it
        // counts as no change.
        const bool archiving = edited.isArchived && !stored->isArchived;
        const ActionKind kind = archiving ? ActionKind::projectArchive
                                : (!edited.isArchived && stored->isArchived)
                                    ? ActionKind::projectUnarchive
                                    : ActionKind::projectEdit;
        ActionScope::scope(db, kind, [&] {
            // An archive takes the link target of the repositories linked here away.
            const std::map<std::string, Uuid> linked = LinkCopies::linkTargetsByRepository(db);
            // Positions change through reorder, so a stale one in the edit is ignored.
            edited.sortOrder = stored->sortOrder;
            edited.archivedAt = RecordQueries::archivedAtAfterEdit(
                edited.isArchived, stored->isArchived, stored->archivedAt, now);
            if (archiving) {
                ActionScope::scope(db, ActionKind::entryStop, [&] {
                    CompanyService::stopRunningEntries(db, {edited.id}, now);
                });
            }
            // Looked up by the merged company id, so a project moved to another company follows
            // the new one's rules.
            const std::optional<Company> company =
                fetchRecord<Company>(db, columnValue(edited.companyId));
            if (company && company->agent) {
                edited.assignBillingType(BillingType::nonBillable);
                edited.rateMinor = 0;
                edited.amountMinor = 0;
                edited.prepaidSeconds = 0;
            }
            // Only a project that becomes capped in this save gets the default; one already stored
            // as capped may keep no reset.
            if (edited.billingType == BillingType::cappedHourly &&
                stored->billingType != BillingType::cappedHourly && !edited.capReset) {
                edited.capReset = CapReset::monthly;
            }
            if (edited.currencyCode) {
                // Amounts go from the edit's currency to the stored one, or to the company's where
                // the project has none. If neither is known they stay as they are.
                std::optional<std::string> target = stored->currencyCode;
                if (!target && company) target = company->currencyCode;
                if (target) {
                    const Currency from(*edited.currencyCode);
                    const Currency to(*target);
                    // The overrun check has to come before rescaling, and its refusal leaves
                    // before the project row is written.
                    if (auto refusal = RescaleOverrun::sentence(
                            RescaleOverrun::list({edited}, from, to), from, to)) {
                        throw CompanyError::rescaleTooLarge(*refusal);
                    }
                    edited = edited.rescaled(from, to);
                }
            }
            updateAllColumns(db, edited);
            // Needs both sides of the write: the link targets gathered before it and the row as
            // now saved.
            LinkCopies::keepCopiesOfChangedLinks(db, linked);
        });
        return edited;
    });
}

void ProjectService::remove(const Uuid& id, Instant now) const {
    Database& db = db_->writer();
    db_->write([&] {
        ActionScope::scope(db, ActionKind::projectDelete, [&] {
            // Both steps precede the delete, which takes the to-dos these entries are linked to.
            CompanyService::stopTodoEntries(db, {id}, now);
            CompanyService::unlinkTodoEntries(db, {id}, now);
            deleteRecord<Project>(db, columnValue(id));
        });
    });
}

void ProjectService::reorder(const std::vector<Uuid>& ids, Instant now) const {
    Database& db = db_->writer();
    db_->write([&] {
        // Positions are list indexes, and rows already in place are not touched. An id without a
        // row is skipped but uses up its index: A, a missing id and C give A 0 and C 2. An id
        // listed twice ends at its last index.
        ActionScope::scope(db, ActionKind::projectReorder,
                           [&] { RecordQueries::writeSortOrder(db, "project", ids, now); });
    });
}

}  // namespace quib
