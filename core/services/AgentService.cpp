/*
 * Finds or makes the records that agent work is filed under, and keeps one rule per repository
 * saying where that work goes. The static functions do the work on a given Database, and the
 * member functions at the end wrap them in a read or write. Making a project first ensures its
 * company; both look for a matching row, then for a row with the derived id, and insert only when
 * neither exists. Changing a rule reads the old link targets, writes the rule, then passes those
 * old targets to LinkCopies, all within one action scope. To-dos are matched by cleaned and folded
 * title.
 */
#include "services/AgentService.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/ListOrder.hpp"
#include "model/QuibFold.hpp"
#include "services/LinkCopies.hpp"
#include "services/PlanItemService.hpp"

namespace quib {

// ---- errors ----------------------------------------------------------------

AgentService::AgentError::AgentError(Case kind, std::string payload)
    : std::runtime_error(""), case_(kind), payload_(std::move(payload)) {
    // The base is built before the members, so it starts empty and is replaced once message() can
    // read case_ and payload_. what() therefore carries the default level names, while message()
    // can word the same error with other names.
    static_cast<std::runtime_error&>(*this) = std::runtime_error(message(LevelNames::freelancer()));
}

AgentService::AgentError AgentService::AgentError::targetArchived(std::string what) {
    return AgentError(Case::targetArchived, std::move(what));
}
AgentService::AgentError AgentService::AgentError::unknownAgent(std::string name) {
    return AgentError(Case::unknownAgent, std::move(name));
}
AgentService::AgentError AgentService::AgentError::projectNotFound() {
    return AgentError(Case::projectNotFound, {});
}
AgentService::AgentError AgentService::AgentError::targetIsAgentCompany() {
    return AgentError(Case::targetIsAgentCompany, {});
}

// Builds the text on each call from the case, the payload and the level names given, so one error
// can be shown under different names for a project.
std::string AgentService::AgentError::message(const LevelNames& names) const {
    using Level = LevelNames::Level;
    switch (case_) {
        case Case::targetArchived:
            return payload_ +
                   " is archived, so nothing would be copied there. Unarchive it, or "
                   "choose another " +
                   names.inSentence(Level::project, false) + ".";
        case Case::unknownAgent: {
            std::string ids;
            for (const Agent& agent : Agent::all()) {
                if (!ids.empty()) ids += ", ";
                ids += agent.id;
            }
            return "No agent is called " + payload_ + ". Quib knows: " + ids + ".";
        }
        case Case::projectNotFound:
            return names.singular(Level::project) + " no longer exists.";
        case Case::targetIsAgentCompany:
            return "That " + names.inSentence(Level::project, false) +
                   " is an agent's own record. Choose one of yours.";
    }
    // Reached only by a value outside the enum, as each case above returns.
    return {};
}

// ---- the agent's company and projects --------------------------------------

namespace {

// Gives the number a query returns, or -1 when it is not an integer. MAX over an empty table is
// NULL, so a caller adding 1 starts its sort orders at 0.
std::int64_t largest(Database& db, const std::string& sql) {
    DatabaseValue value = db.scalar(sql);
    if (const auto* n = std::get_if<std::int64_t>(&value)) return *n;
    return -1;
}

}  // namespace

// Should several companies carry the agent's id, the earliest created is taken, with the id
// deciding ties, so repeated calls agree on one.
std::optional<Company> AgentService::company(Database& db, const Agent& agent) {
    std::vector<Company> found = fetchRecords<Company>(db, "\"agent\" = ?", {columnValue(agent.id)},
                                                       "\"createdAt\", \"id\"");
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::vector<Company> AgentService::companies(Database& db) {
    return sortedInListOrder(fetchRecords<Company>(db, "\"agent\" IS NOT NULL"));
}

// Tries three ways in turn: a company marked with the agent, a company under the derived id, then
// a new one. Only the last two write, so calling it again for an agent already set up changes
// nothing.
Company AgentService::ensureCompany(Database& db, const Agent& agent, Instant now) {
    if (std::optional<Company> found = company(db, agent)) return *found;

    // The id is made from the agent's id alone, so the same agent leads to the same row each time.
    // A row found here has lost its agent mark, since the lookup above missed it. It gets the mark
    // back, because inserting a second row with that id would clash.
    Uuid id = DerivedID::make({"agent-company", agent.id});
    if (std::optional<Company> marked = fetchRecord<Company>(db, columnValue(id))) {
        marked->agent = agent.id;
        marked->updatedAt = now;
        ActionScope::scope(db, ActionKind::companyEnsure, [&] { updateRecord(db, *marked); });
        return *marked;
    }

    // Names are compared by folded key in code, as SQL equality would not apply the same folding.
    // If another company already has the agent's name, the new one gets the suffix.
    FoldKey wanted = QuibFold::key(agent.name);
    bool taken = false;
    for (const Row& row : db.query("SELECT name FROM company")) {
        if (QuibFold::key(row.text("name")) == wanted) {
            taken = true;
            break;
        }
    }
    Company made;
    made.id = id;
    made.name = taken ? agent.name + " (agent)" : agent.name;
    made.colorHex = agent.colorHex;
    // The new company takes the currency of the first company by sort order, name and id, or USD
    // when there is none yet.
    std::optional<Row> first =
        db.queryRow("SELECT currencyCode FROM company ORDER BY sortOrder, name, id LIMIT 1");
    made.currencyCode = first ? first->text("currencyCode") : std::string("USD");
    // Puts the company last: with a highest sort order of 4 it gets 5, and in an empty table it
    // gets 0.
    made.sortOrder = largest(db, "SELECT MAX(sortOrder) FROM company") + 1;
    made.agent = agent.id;
    made.createdAt = made.updatedAt = now;
    ActionScope::scope(db, ActionKind::companyEnsure, [&] { insertRecord(db, made); });
    return made;
}

// Finds the agent's project by company and repository key, then by derived id, and otherwise makes
// one with a name not yet used in that company. The company is ensured first because its id is
// needed for the search and its currency for a new project.
Project AgentService::project(Database& db, const Agent& agent,
                              const RepositoryIdentity& repository, Instant now) {
    Company owner = ensureCompany(db, agent, now);
    std::vector<Project> found = fetchRecords<Project>(
        db, "\"companyId\" = ? AND \"repository\" = ?",
        {columnValue(owner.id), columnValue(repository.key)}, "\"createdAt\", \"id\"");
    if (!found.empty()) return found.front();

    // A project under this id that the search above missed has another company or another
    // repository value. Both are set back, so the row is used again instead of clashing with an
    // insert; its name and other fields stay as they are.
    Uuid id = DerivedID::make({"agent-project", agent.id, repository.key});
    if (std::optional<Project> strayed = fetchRecord<Project>(db, columnValue(id))) {
        strayed->repository = repository.key;
        strayed->companyId = owner.id;
        strayed->updatedAt = now;
        ActionScope::scope(db, ActionKind::projectEnsure, [&] { updateRecord(db, *strayed); });
        return *strayed;
    }

    std::vector<Project> siblings =
        fetchRecords<Project>(db, "\"companyId\" = ?", {columnValue(owner.id)});
    // Only projects of this company count, so a project of the same name in another company does
    // not force a different name.
    auto isTaken = [&](const std::string& name) {
        FoldKey key = QuibFold::key(name);
        return std::any_of(siblings.begin(), siblings.end(),
                           [&](const Project& p) { return QuibFold::key(p.name) == key; });
    };
    // Splits the key at slashes and drops empty pieces. The last two make the longer name:
    // "host/team/app" gives "team/app", while a key with fewer than two pieces is used whole.
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // The limit includes the key's size because a trailing slash moves from to exactly that point;
    // the next search then finds no slash, adds no empty piece and ends the loop.
    while (from <= repository.key.size()) {
        std::size_t slash = repository.key.find('/', from);
        std::size_t end = slash == std::string::npos ? repository.key.size() : slash;
        if (end > from) pieces.push_back(repository.key.substr(from, end - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    std::string tail = pieces.size() >= 2
                           ? pieces[pieces.size() - 2] + "/" + pieces[pieces.size() - 1]
                           : repository.key;
    std::string name;
    // The plain name comes first, then the longer one, then a number. With "app", "team/app" and
    // "app 2" all taken, the result is "app 3". The count ends because the list of siblings is
    // finite.
    if (!isTaken(repository.name)) {
        name = repository.name;
    } else if (!isTaken(tail)) {
        name = tail;
    } else {
        for (std::int64_t n = 2;; ++n) {
            std::string candidate = repository.name + " " + std::to_string(n);
            if (!isTaken(candidate)) {
                name = candidate;
                break;
            }
        }
    }
    // Starting from -1 gives the first project sort order 0; siblings at 0 and 4 give the next one
    // 5.
    std::int64_t sortOrder = -1;
    for (const Project& p : siblings) sortOrder = std::max(sortOrder, p.sortOrder);

    Project made;
    made.id = id;
    made.companyId = owner.id;
    made.name = name;
    // Projects made here start as non-billable; one that is found keeps the billing type it has.
    made.billingType = BillingType::nonBillable;
    made.sortOrder = sortOrder + 1;
    made.currencyCode = owner.currencyCode;
    made.repository = repository.key;
    made.createdAt = made.updatedAt = now;
    ActionScope::scope(db, ActionKind::projectEnsure, [&] { insertRecord(db, made); });
    return made;
}

// ---- repository rules ---------------------------------------------------------

RepositoryLink AgentService::saveRule(Database& db, const RepositoryIdentity& repository,
                                      const std::optional<Uuid>& projectId, bool isIgnored,
                                      Instant now) {
    // The id follows from the key, so saving a rule again reaches the same row. Rows for this key
    // under any other id are deleted first, which leaves one rule per repository. Callers open the
    // action scope and deal with copies already made; this function does neither.
    Uuid id = RepositoryLink::idFor(repository.key);
    db.execute("DELETE FROM repository_link WHERE repository = ? AND id <> ?",
               {columnValue(repository.key), columnValue(id)});
    RepositoryLink row(repository.key, repository.name, projectId, isIgnored, now, now);
    std::optional<RepositoryLink> existing = fetchRecord<RepositoryLink>(db, columnValue(id));
    // Must come before the write, as the update stores the whole row and would otherwise replace
    // the first creation time with now.
    if (existing) row.createdAt = existing->createdAt;
    // The update reports whether it found a row, so the insert runs only for a key without one.
    if (!updateRecord(db, row)) insertRecord(db, row);
    return row;
}

// Every check comes before the action scope opens, so a refused target leaves the old rule
// untouched.
RepositoryLink AgentService::link(Database& db, const RepositoryIdentity& repository,
                                  const Uuid& projectId, Instant now) {
    std::optional<Project> target = fetchRecord<Project>(db, columnValue(projectId));
    if (!target) throw AgentError::projectNotFound();
    std::optional<Company> owner = fetchRecord<Company>(db, columnValue(target->companyId));
    // A project whose company row is missing can still be linked; only its own archived state is
    // checked then.
    if (!owner) {
        if (target->isArchived) throw AgentError::targetArchived(target->name);
    } else {
        // The order decides which error is reported: an archived project in an agent's company is
        // refused as an agent's record, not as archived. The payload names whichever record is
        // archived, the project before its company.
        if (owner->agent) throw AgentError::targetIsAgentCompany();
        if (target->isArchived) throw AgentError::targetArchived(target->name);
        if (owner->isArchived) throw AgentError::targetArchived(owner->name);
    }
    // What an earlier link copied stays where it is: only later agent time goes to the new
    // target.
    return ActionScope::scope(db, ActionKind::linkSet, [&] {
        // Read before the save, because saveRule overwrites the row and the earlier target could
        // no longer be looked up.
        const std::map<std::string, Uuid> before = LinkCopies::linkTargetsByRepository(db);
        RepositoryLink saved = saveRule(db, repository, target->id, false, now);
        LinkCopies::keepCopiesOfChangedLinks(db, before);
        return saved;
    });
}

// Replaces a link, if there is one, by a rule with no project. The repository needs no earlier
// rule. As in link, the old targets are read first so that copies made under the former link can
// be kept.
RepositoryLink AgentService::ignore(Database& db, const RepositoryIdentity& repository,
                                    Instant now) {
    return ActionScope::scope(db, ActionKind::linkIgnore, [&] {
        const std::map<std::string, Uuid> before = LinkCopies::linkTargetsByRepository(db);
        RepositoryLink saved = saveRule(db, repository, std::nullopt, true, now);
        LinkCopies::keepCopiesOfChangedLinks(db, before);
        return saved;
    });
}

// Removes the rule whether it was a link or an ignore, and returns false when the key had none.
bool AgentService::unlink(Database& db, const std::string& repository) {
    return ActionScope::scope(db, ActionKind::linkDelete, [&] {
        const std::map<std::string, Uuid> before = LinkCopies::linkTargetsByRepository(db);
        db.execute("DELETE FROM repository_link WHERE repository = ?", {columnValue(repository)});
        // Read directly after the delete, since the count belongs to the latest statement that
        // changed rows.
        const bool removed = db.changes() > 0;
        // The copies already made stay, as ordinary entries.
        if (removed) LinkCopies::keepCopiesOfChangedLinks(db, before);
        return removed;
    });
}

std::optional<RepositoryLink> AgentService::rule(Database& db, const std::string& repository) {
    std::vector<RepositoryLink> rows = fetchRecords<RepositoryLink>(
        db, "\"repository\" = ?", {columnValue(repository)}, "\"updatedAt\" DESC");
    // Rows come newest first, so the front one is the latest update.
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// Builds the listing in two passes, agent projects and then rules, joined by repository key. A
// repository with only a rule gets a line with no agents, and one with only projects gets a line
// that is neither linked nor ignored.
std::vector<AgentRepository> AgentService::repositories(Database& db) {
    std::vector<AgentRepository> lines;
    // Holds positions in lines, not pointers, because push_back may move the elements.
    std::map<std::string, std::size_t> byKey;
    for (const Row& row :
         db.query("SELECT project.repository AS repository, project.name AS name, company.agent "
                  "AS agent\nFROM project JOIN company ON company.id = project.companyId\nWHERE "
                  "company.agent IS NOT NULL AND project.repository IS NOT NULL\nORDER BY "
                  "project.createdAt, project.id")) {
        std::string key = row.text("repository");
        // lines.size() is taken before the push below, so a new key is stored with the position
        // its line is about to get.
        auto [at, isNew] = byKey.try_emplace(key, lines.size());
        if (isNew) lines.push_back({key, row.text("name"), {}, std::nullopt, false});
        AgentRepository& line = lines[at->second];
        std::string agent = row.text("agent");
        // An agent with several projects for one repository is listed once: rows for agents a, b,
        // a give a, b. The oldest project comes first and so also sets the line's name.
        if (std::find(line.agents.begin(), line.agents.end(), agent) == line.agents.end()) {
            line.agents.push_back(agent);
        }
    }
    // Oldest first, so if a key has several rules in effect, the one updated last overwrites the
    // others.
    for (const RepositoryLink& rule :
         fetchRecords<RepositoryLink>(db, {}, {}, "\"updatedAt\" ASC, \"id\" ASC")) {
        if (!rule.isInEffect()) continue;
        auto [at, isNew] = byKey.try_emplace(rule.repository, lines.size());
        if (isNew) lines.push_back({rule.repository, rule.name, {}, std::nullopt, false});
        AgentRepository& line = lines[at->second];
        // An ignoring rule clears any project set by an older one, so a line never holds both a
        // target and the ignored mark.
        line.projectId = rule.isIgnored ? std::nullopt : rule.projectId;
        line.isIgnored = rule.isIgnored;
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const AgentRepository& a, const AgentRepository& b) {
                         FoldKey ka = QuibFold::key(a.name);
                         FoldKey kb = QuibFold::key(b.name);
                         if (ka != kb) return ka < kb;
                         // Keys are unique among the lines, so this settles equal names and makes
                         // the order fixed.
                         return a.repository < b.repository;
                     });
    return lines;
}

// Open means no completion time; the oldest comes first, with the id deciding ties.
std::vector<PlanItem> AgentService::openTodos(Database& db, const Uuid& projectId) {
    return fetchRecords<PlanItem>(db, "\"projectId\" = ? AND \"completedAt\" IS NULL",
                                  {columnValue(projectId)}, "\"createdAt\", \"id\"");
}

PlanItem AgentService::todo(Database& db, std::string_view title, const Uuid& projectId,
                            const DayKey& day, Instant now) {
    return findOrMakeTodo(db, title, projectId, day, now).item;
}

AgentService::FoundToDo AgentService::findOrMakeTodo(Database& db, std::string_view title,
                                                     const Uuid& projectId, const DayKey& day,
                                                     Instant now) {
    using PlanItemError = PlanItemService::PlanItemError;
    // Cleaning comes before both the empty check and the search, so a title of only spaces or line
    // breaks is refused, and the stored title is the cleaned one.
    std::string cleaned = cleanTitle(title);
    if (cleaned.empty()) throw PlanItemError(PlanItemError::Case::emptyTitle);
    if (!fetchRecord<Project>(db, columnValue(projectId))) {
        throw PlanItemError(PlanItemError::Case::noSuchProject);
    }
    // The first of equal titles by creation and then id: every machine finds the same one.
    std::vector<PlanItem> all = fetchRecords<PlanItem>(
        db, "\"projectId\" = ?", {columnValue(projectId)}, "\"createdAt\", \"id\"");
    // A match is returned unchanged: day and now are used only for a new to-do, and a completed
    // match is not reopened.
    if (std::optional<PlanItem> found = todos(cleaned, all)) return {*found, false};

    // Starts at 0, so the first to-do of a project gets sort order 1. Completed to-dos count as
    // well.
    std::int64_t sortOrder = 0;
    for (const PlanItem& item : all) sortOrder = std::max(sortOrder, item.sortOrder);
    PlanItem made;
    // Random, unlike the derived ids of companies and projects: finding a to-do again rests on its
    // title, not on its id.
    made.id = Uuid::random();
    made.projectId = projectId;
    made.title = cleaned;
    made.plannedDay = day.string();
    made.sortOrder = sortOrder + 1;
    made.createdAt = made.updatedAt = now;
    ActionScope::scope(db, ActionKind::todoCreate, [&] { insertRecord(db, made); });
    return {made, true};
}

// ---- titles -------------------------------------------------------------------

std::string AgentService::cleanTitle(std::string_view text) {
    std::vector<char32_t> scalars = QuibFold::scalars(text);
    for (char32_t& c : scalars) {
        auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) {
            c = U' ';
        }
    }
    std::vector<char32_t> joined;
    bool pendingSpace = false;
    for (char32_t c : scalars) {
        if (c == U' ') {
            // A space is only noted here and written when another character follows, so leading
            // and trailing ones vanish: "Fix", two line breaks, "bug" and a space become "Fix
            // bug".
            pendingSpace = !joined.empty();
            continue;
        }
        if (pendingSpace) joined.push_back(U' ');
        pendingSpace = false;
        joined.push_back(c);
    }

    std::string flat = QuibFold::string(joined);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(flat);
    UErrorCode status = U_ZERO_ERROR;
    // Counts characters as a reader sees them, so a letter with its combining marks is one and is
    // never cut apart. The root locale keeps the count independent of the user's language
    // settings.
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && characters) {
        characters->setText(unicode);
        std::int32_t count = 0;
        std::int32_t end = characters->first();
        for (std::int32_t next = characters->next(); next != icu::BreakIterator::DONE;
             next = characters->next()) {
            // end is the boundary after the character being counted. At 200 it marks the cut; a
            // text of exactly 200 is cut at its own end and so stays whole.
            end = next;
            if (++count == 200) break;
        }
        if (count == 200) unicode.truncate(end);
    }

    std::int32_t start = 0;
    std::int32_t stop = unicode.length();
    // Trimming comes after the cut, which may leave a space at the end. It also takes other space
    // separators, such as the no-break space, which the joining above leaves alone.
    auto isBlank = [](UChar32 c) { return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    while (start < stop && isBlank(unicode.char32At(start))) {
        // Steps by whole code points, so a surrogate pair is not split.
        start = unicode.moveIndex32(start, 1);
    }
    while (stop > start) {
        std::int32_t before = unicode.moveIndex32(stop, -1);
        if (!isBlank(unicode.char32At(before))) break;
        stop = before;
    }
    std::string out;
    unicode.tempSubStringBetween(start, stop).toUTF8String(out);
    return out;
}

std::optional<PlanItem> AgentService::todos(std::string_view title,
                                            const std::vector<PlanItem>& list) {
    // Both sides are reduced the same way, so stored titles need not have been cleaned beforehand.
    FoldKey key = QuibFold::key(QuibFold::line(title));
    std::optional<PlanItem> firstMatch;
    for (const PlanItem& item : list) {
        if (QuibFold::key(QuibFold::line(item.title)) != key) continue;
        // An open match ends the search at once, while a completed one is only remembered:
        // completed, completed, open returns the third, and without the open one the first. The
        // result thus depends on the order of the list.
        if (!item.completedAt) return item;
        if (!firstMatch) firstMatch = item;
    }
    return firstMatch;
}

// ---- public forms ---------------------------------------------------------------

Company AgentService::ensureCompany(const Agent& agent, Instant now) const {
    // The Database argument selects the static overload, which does the work inside the
    // transaction opened by write().
    return db_->write([&] { return ensureCompany(db_->writer(), agent, now); });
}
std::optional<Company> AgentService::company(const Agent& agent) const {
    // Lookups use read() but pass the same writer() database as the changes do.
    return db_->read([&] { return company(db_->writer(), agent); });
}
std::vector<Company> AgentService::companies() const {
    return db_->read([&] { return companies(db_->writer()); });
}
Project AgentService::project(const Agent& agent, const RepositoryIdentity& repository,
                              Instant now) const {
    return db_->write([&] { return project(db_->writer(), agent, repository, now); });
}
RepositoryLink AgentService::link(const RepositoryIdentity& repository, const Uuid& projectId,
                                  Instant now) const {
    return db_->write([&] { return link(db_->writer(), repository, projectId, now); });
}
RepositoryLink AgentService::ignore(const RepositoryIdentity& repository, Instant now) const {
    return db_->write([&] { return ignore(db_->writer(), repository, now); });
}
bool AgentService::unlink(const std::string& repository) const {
    return db_->write([&] { return unlink(db_->writer(), repository); });
}
std::optional<RepositoryLink> AgentService::rule(const std::string& repository) const {
    return db_->read([&] { return rule(db_->writer(), repository); });
}
std::vector<AgentRepository> AgentService::repositories() const {
    return db_->read([&] { return repositories(db_->writer()); });
}
PlanItem AgentService::todo(std::string_view title, const Uuid& projectId, const DayKey& day,
                            Instant now) const {
    return db_->write([&] { return todo(db_->writer(), title, projectId, day, now); });
}
std::vector<PlanItem> AgentService::openTodos(const Uuid& projectId) const {
    return db_->read([&] { return openTodos(db_->writer(), projectId); });
}

}  // namespace quib
