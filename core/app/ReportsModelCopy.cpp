// Copying agent time in the reports window: the band's drags, the mark, the drop panel, the
// drop and the sheet's confirmation, the steps that finish every copy, and the offer after it.
#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "agents/AgentCopyService.hpp"
#include "app/ReportsModel.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"
#include "model/ListOrder.hpp"
#include "reports/ReportAgentSection.hpp"
#include "services/AgentService.hpp"

namespace quib {

namespace {

// The to-do order of the panel and of a sheet's list: the latest planned day first, then
// the to-dos' own order.
constexpr std::string_view panelToDoOrder =
    "\"plannedDay\" DESC, \"sortOrder\" ASC, \"createdAt\" ASC";

// What the panel reads of a to-do: where it goes, what it shows and what orders it.
struct PanelToDo {
    Uuid id;
    Uuid projectId;
    std::string title;
    std::string plannedDay;
    std::int64_t sortOrder = 0;
    Instant createdAt;
    bool finished = false;
    std::int64_t place = 0;  // an open one's row, a finished one's place in its read
};

// The open to-dos, each read from the index of open to-dos that holds the columns read
// here: no row of the table is visited. The statement states the index's whole condition
// (its second term is true of every row), which is what lets it read there.
std::vector<PanelToDo> openPanelToDos(Database& db) {
    static constexpr std::array<std::string_view, 7> names{
        "rowid", "id", "projectId", "title", "plannedDay", "sortOrder", "createdAt"};
    Statement statement = db.prepare(
        "SELECT rowid, id, projectId, title, plannedDay, sortOrder, createdAt FROM plan_item "
        "INDEXED BY plan_item_open_rows WHERE completedAt IS NULL AND sortOrder IS NOT NULL");
    std::vector<PanelToDo> found;
    std::vector<ColumnView> views;
    const Statement::Hold hold(statement);
    while (statement.step()) {
        statement.readViews(views);
        const ColumnReader row(PlanItem::databaseTableName, names, views);
        found.push_back({row.uuid(1), row.uuid(2), row.text(3), row.text(4), row.integer(5),
                         row.instant(6), false, row.integer(0)});
    }
    return found;
}

struct DropContext {
    Project project;
    Company company;
    std::vector<PlanItem> todos;
};

}  // namespace

std::optional<AgentCopyDrag> ReportsModel::agentDrag(const Uuid& entryId) const {
    for (const AgentBand& band : agentBands_)
        if (auto made = drag(band, entryId)) return made;
    return std::nullopt;
}

std::optional<AgentCopyDrag> ReportsModel::agentDrag(const AgentBandRowID& row) const {
    if (!report_) return std::nullopt;
    for (const AgentBand& band : agentBands_)
        if (auto made = drag(band, row, report_->range)) return made;
    return std::nullopt;
}

std::optional<AgentCopyDrag> ReportsModel::agentDragOfMark() const {
    if (!agentMark_) return std::nullopt;
    for (const AgentBand& band : agentBands_)
        if (auto made = drag(band, *agentMark_)) return made;
    return std::nullopt;
}

bool ReportsModel::markAgentTime(const Uuid& entryId, Instant from, Instant to) {
    const AgentBandBlock* block = nullptr;
    for (const AgentBand& band : agentBands_) {
        block = band.block(entryId);
        if (block) break;
    }
    std::optional<AgentMark> mark;
    if (block) {
        if (const std::optional<InstantRange> range = AgentMark::markedRange(from, to, *block))
            mark = AgentMark{entryId, *range};
    }
    const bool stands = mark.has_value();
    setAgentMark(std::move(mark));
    return stands;
}

void ReportsModel::clearAgentMark() {
    if (agentMark_) setAgentMark(std::nullopt);
}

void ReportsModel::selectMarkedAgentBlock() {
    if (!agentMark_) return;
    const Uuid marked = agentMark_->entryId;
    if (report_) {
        for (const ReportAgentSection& section : agentSections(*report_)) {
            const bool holds =
                std::any_of(section.entries.begin(), section.entries.end(),
                            [&](const ReportEntry& entry) { return entry.id == marked; });
            if (!holds) continue;
            std::set<Uuid> open = openAgentSections_;
            open.insert(section.companyId);
            setOpenAgentSections(std::move(open));
            break;
        }
    }
    selectEntry(marked, ReportSelectionGesture::replace);
}

std::vector<AgentDropCompany> ReportsModel::agentDropPanel(
    const std::optional<AgentCopyDrag>& drag) {
    return dropPanel(drag && drag->isRunning);
}

std::vector<AgentDropCompany> ReportsModel::dropPanel(bool isRunning) {
    std::map<Uuid, double> secondsByToDo;
    if (report_) {
        for (const ReportEntry& entry : tableEntries(*report_))
            if (entry.planItemId) secondsByToDo[*entry.planItemId] += entry.seconds;
    }
    // The companies and projects of the window's snapshot while nothing was written since it
    // was read (they are every one, as a read now would find them); else read again.
    const std::shared_ptr<const ReportInputs> snapshot = inputs_;
    const std::optional<SnapshotMark> heldMark = inputsMark_;
    std::optional<bool> fromSnapshot = read(
        [&](Database& db) { return snapshot && heldMark && SnapshotMark::of(db) == *heldMark; });
    if (!fromSnapshot) return {};
    std::optional<std::vector<Company>> companies;
    std::optional<std::vector<Project>> projects;
    if (*fromSnapshot) {
        companies.emplace();
        for (const Company& company : snapshot->companies)
            if (!company.isArchived) companies->push_back(company);
        *companies = sortedInListOrder(std::move(*companies));
        projects.emplace();
        projects->reserve(snapshot->projects.size());
        for (const Project& project : snapshot->projects)
            if (!project.isArchived) projects->push_back(project);
    } else {
        companies = read([](Database& db) {
            return sortedInListOrder(fetchRecords<Company>(db, "\"isArchived\" = 0"));
        });
        if (!companies) return {};
        // Scanned rather than looked up row by row through the index of live projects'
        // billing, which serves no order here: the list is put in order after the read.
        projects =
            read([](Database& db) { return fetchRecords<Project>(db, "+\"isArchived\" = 0"); });
        if (!projects) return {};
    }
    // Open to-dos from the index that holds every column the panel reads of them, and the
    // finished ones only where the report's table holds time on them: years of finished
    // to-dos are never read for a drag.
    std::optional<std::vector<PanelToDo>> todos = read([&](Database& db) {
        std::vector<PanelToDo> found = openPanelToDos(db);
        if (!isRunning && !secondsByToDo.empty()) {
            std::vector<ColumnValue> ids;
            ids.reserve(secondsByToDo.size());
            for (const auto& [id, seconds] : secondsByToDo) ids.push_back(columnValue(id));
            for (PlanItem& item : fetchRecordsIn<PlanItem>(db, "id", ids)) {
                if (!item.completedAt) continue;
                // After every open one, in the order read, where the sort finds them equal.
                const auto place = static_cast<std::int64_t>(found.size());
                found.push_back({std::move(item.id), std::move(item.projectId),
                                 std::move(item.title), std::move(item.plannedDay), item.sortOrder,
                                 item.createdAt, true, place});
            }
        }
        return found;
    });
    if (!todos) return {};
    // In the panel's order; to-dos it finds equal come by id, as on every other machine. The
    // places are sorted, so no to-do moves.
    std::vector<PanelToDo*> ordered;
    ordered.reserve(todos->size());
    for (PanelToDo& item : *todos) ordered.push_back(&item);
    std::sort(ordered.begin(), ordered.end(), [](const PanelToDo* a, const PanelToDo* b) {
        if (a->plannedDay != b->plannedDay) return a->plannedDay > b->plannedDay;
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        if (a->createdAt != b->createdAt) return a->createdAt < b->createdAt;
        if (a->finished != b->finished) return b->finished;
        if (a->id != b->id) return a->id < b->id;
        return a->place < b->place;
    });
    std::unordered_map<Uuid, std::vector<PanelToDo*>> todosByProject;
    for (PanelToDo* item : ordered) todosByProject[item->projectId].push_back(item);

    // Projects in list order by their places; each goes into the panel once, moved there.
    std::vector<Project*> listed;
    listed.reserve(projects->size());
    for (Project& project : *projects) listed.push_back(&project);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Project* a, const Project* b) { return inListOrder(*a, *b); });
    std::unordered_map<Uuid, std::vector<Project*>> projectsByCompany;
    for (Project* project : listed) projectsByCompany[project->companyId].push_back(project);

    std::vector<AgentDropCompany> panel;
    for (Company& company : *companies) {
        if (company.agent) continue;
        const auto held = projectsByCompany.find(company.id);
        if (held == projectsByCompany.end()) continue;
        AgentDropCompany& row = panel.emplace_back();
        row.company = std::move(company);
        row.projects.reserve(held->second.size());
        for (Project* project : held->second) {
            AgentDropProject& projectRow = row.projects.emplace_back();
            projectRow.project = std::move(*project);
            const auto items = todosByProject.find(projectRow.id());
            if (items == todosByProject.end()) continue;
            for (PanelToDo* item : items->second) {
                const auto seconds = secondsByToDo.find(item->id);
                if (item->finished && (isRunning || seconds == secondsByToDo.end())) continue;
                projectRow.todos.push_back(
                    {item->id, std::move(item->title),
                     seconds == secondsByToDo.end() ? 0.0 : seconds->second});
            }
        }
    }
    return panel;
}

std::string ReportsModel::otherToDoText(const LevelNames& names) {
    return "new or other " + names.inSentence(LevelNames::Level::todo, false) + "\u2026";
}

AgentDropOutcome ReportsModel::dropAgentTime(const AgentCopyDrag& drag,
                                             const AgentCopyTarget& target, Instant now) {
    const AgentCopyService copies(db_);
    AgentCopyPlan plan;
    DropContext context;
    std::optional<PlanItem> fixed;
    std::optional<AgentCopyResult> copied;
    std::optional<SnapshotMark> after;
    try {
        std::optional<AgentCopyToDo> choice;
        if (target.planItemId()) choice = AgentCopyToDo::existing(*target.planItemId());
        plan = copies.plan(drag.source, target.projectId(), choice, now);
        context = db_->read([&] {
            Database& db = db_->writer();
            std::optional<Project> project =
                fetchRecord<Project>(db, columnValue(target.projectId()));
            if (!project) throw AgentService::AgentError::projectNotFound();
            std::optional<Company> company =
                fetchRecord<Company>(db, columnValue(project->companyId));
            if (!company) throw AgentService::AgentError::projectNotFound();
            std::vector<PlanItem> todos = fetchRecords<PlanItem>(
                db, "\"projectId\" = ?", {columnValue(project->id)}, panelToDoOrder);
            return DropContext{std::move(*project), std::move(*company), std::move(todos)};
        });
        if (target.planItemId()) {
            const auto found =
                std::find_if(context.todos.begin(), context.todos.end(),
                             [&](const PlanItem& item) { return item.id == *target.planItemId(); });
            if (found == context.todos.end())
                throw TimeEntryService::TimeEntryError(
                    TimeEntryService::TimeEntryError::Case::planItemNotFound);
            fixed = *found;
        }
        const bool atOnce =
            fixed && (plan.overlapSeconds < 1 || drag.isRunning) && plan.existingCopies.empty();
        if (atOnce) {
            copied = copyAlone(
                [&] {
                    return copies.copy(drag.source, context.project.id,
                                       AgentCopyToDo::existing(fixed->id), AgentCopyOverlap::extend,
                                       true, now, calendar_);
                },
                after);
        }
    } catch (const std::exception& error) {
        setLastError(sentence(error));
        return AgentDropOutcome::failed();
    }
    if (copied) {
        finishAgentCopy(*copied, drag, context.project, context.company, after);
        return AgentDropOutcome::copied(std::move(*copied));
    }
    setLastError(std::nullopt);
    AgentCopySheet sheet;
    sheet.drag = drag;
    sheet.company = context.company;
    sheet.project = context.project;
    sheet.plan = std::move(plan);
    sheet.fixedToDo = fixed;
    sheet.title = fixed ? std::string() : drag.title.value_or(std::string());
    for (PlanItem& item : context.todos)
        if (!drag.isRunning || !item.completedAt) sheet.todos.push_back(std::move(item));
    sheet.overlap = AgentCopyOverlap::extend;
    sheet.names = levelNames_;
    sheet.calendar = calendar_;
    sheet.locale = locale_;
    return AgentDropOutcome::sheet(std::move(sheet));
}

std::optional<AgentCopyResult> ReportsModel::copyAgentTime(const AgentCopySheet& sheet,
                                                           Instant now) {
    if (!sheet.canCopy()) {
        setLastError(sheet.todo() == AgentCopyToDo::none() ? sheet.todoCaption() + "."
                                                           : sheet.overlapCaption());
        return std::nullopt;
    }
    std::optional<AgentCopyResult> result;
    std::optional<SnapshotMark> after;
    try {
        result = copyAlone(
            [&] {
                return AgentCopyService(db_).copy(sheet.drag.source, sheet.project.id, sheet.todo(),
                                                  sheet.overlap, true, now, calendar_);
            },
            after);
    } catch (const std::exception& error) {
        setLastError(sentence(error));
        return std::nullopt;
    }
    finishAgentCopy(*result, sheet.drag, sheet.project, sheet.company, after);
    return result;
}

AgentCopyResult ReportsModel::copyAlone(const std::function<AgentCopyResult()>& copy,
                                        std::optional<SnapshotMark>& after) {
    after.reset();
    // Under the connection's lock from the mark before to the mark after, so that no other
    // thread's write on it falls in between; another connection's commit moves the mark.
    return db_->locked([&] {
        const auto mark = [&] {
            return db_->read([&] { return SnapshotMark::of(db_->writer()); });
        };
        const bool held = inputs_ && inputsMark_ && mark() == *inputsMark_;
        AgentCopyResult result = copy();
        if (held) after = mark();
        return result;
    });
}

void ReportsModel::finishAgentCopy(const AgentCopyResult& result, const AgentCopyDrag& drag,
                                   const Project& project, const Company& company,
                                   const std::optional<SnapshotMark>& after) {
    setLastError(std::nullopt);
    clearAgentMark();
    if (result.entries.empty()) {
        setAgentCopyOffer(std::nullopt);
        setLastError(project.name + " already covers all of this time, so nothing was copied.");
        return;
    }
    // A copy of finished time writes rows of the target project alone (its entries and
    // to-dos): every other project's rate history and lifetime totals stand as the held
    // snapshot read them. A copy that starts a timer may stop others, so it keeps nothing.
    const bool finishedOnly =
        !drag.isRunning && !result.timer() &&
        std::none_of(result.entries.begin(), result.entries.end(),
                     [](const TimeEntry& entry) { return entry.isRunning(); });
    if (after && finishedOnly && report_) {
        const ReportsSnapshotHeld held{inputs_, *after, {project.id}};
        refresh(clock_(), &held);
    }
    std::vector<Uuid> ids;
    ids.reserve(result.entries.size());
    for (const TimeEntry& entry : result.entries) ids.push_back(entry.id);
    selectEntries(ids);
    setSavedEntryId(ids.front());
    setEntryMoveNotice(std::nullopt);
    makeAgentCopyOffer(result, drag, project, company);
}

void ReportsModel::makeAgentCopyOffer(const AgentCopyResult& result, const AgentCopyDrag& drag,
                                      const Project& project, const Company& company) {
    std::optional<RepositoryIdentity> repository;
    try {
        const std::optional<Project> agentProject = db_->read(
            [&] { return fetchRecord<Project>(db_->writer(), columnValue(drag.agentProjectId)); });
        if (agentProject && agentProject->repository)
            repository = RepositoryIdentity(*agentProject->repository, agentProject->name);
    } catch (const std::exception& error) {
        setLastError(std::string(error.what()));
    }
    AgentCopyOffer::Link link = AgentCopyOffer::Link::notOffered;
    if (repository && !declinedLinkOffers_.count(repository->key)) {
        try {
            const std::optional<RepositoryLink> rule =
                db_->read([&] { return AgentService::rule(db_->writer(), repository->key); });
            if (!rule) link = AgentCopyOffer::Link::offered;
        } catch (const std::exception&) {
            // A rule that cannot be read proposes nothing; the copy itself went well.
        }
    }
    AgentCopyOffer offer;
    offer.seconds = result.seconds();
    offer.companyName = company.name;
    offer.projectName = project.name;
    offer.projectId = project.id;
    offer.repository = std::move(repository);
    offer.link = link;
    offer.startedTimer = result.timer().has_value();
    setAgentCopyOffer(std::move(offer));
}

void ReportsModel::setAgentCopyOffer(std::optional<AgentCopyOffer> offer) {
    changes_.set(agentCopyOffer_, std::move(offer), Property::agentCopyOffer);
}

bool ReportsModel::acceptLinkOffer(Instant now) {
    if (!agentCopyOffer_ || agentCopyOffer_->link != AgentCopyOffer::Link::offered ||
        !agentCopyOffer_->repository)
        return false;
    try {
        AgentService(db_).link(*agentCopyOffer_->repository, agentCopyOffer_->projectId, now);
    } catch (const std::exception& error) {
        setLastError(sentence(error));
        return false;
    }
    setLastError(std::nullopt);
    AgentCopyOffer made = *agentCopyOffer_;
    made.link = AgentCopyOffer::Link::made;
    made.id = Uuid::random();
    setAgentCopyOffer(std::move(made));
    return true;
}

void ReportsModel::dismissAgentCopyOffer() {
    if (agentCopyOffer_ && agentCopyOffer_->link == AgentCopyOffer::Link::offered &&
        agentCopyOffer_->repository)
        declinedLinkOffers_.insert(agentCopyOffer_->repository->key);
    setAgentCopyOffer(std::nullopt);
}

void ReportsModel::expireAgentCopyOffer(const Uuid& offerId) {
    if (agentCopyOffer_ && agentCopyOffer_->id == offerId && agentCopyOffer_->isTransient())
        setAgentCopyOffer(std::nullopt);
}

}  // namespace quib
