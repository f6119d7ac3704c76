// Names for wording: every company, project and to-do the questions mention, read once.
#include "services/ConflictNames.hpp"

#include "actionlog/MachineService.hpp"
#include "model/RecordHash.hpp"
#include "services/ConflictService.hpp"
#include "services/ConflictWords.hpp"

namespace quib {

namespace {

std::optional<Uuid> namedId(const ConflictValues& values, std::string_view column) {
    return ConflictWords::uuidIn(values, column);
}

}  // namespace

// The map doubles as the record of what has been read: a known id returns before any query. An id
// whose values are gone leaves no entry, so each later mention of it asks recordValues again.
void ConflictNames::addCompany(const Uuid& id, Database& db) {
    if (companies.contains(id)) return;
    const std::optional<ConflictValues> values = ConflictService::recordValues(db, "company", id);
    if (!values) return;
    // A company with values but no name still gets an entry, with an empty name, so a lookup can
    // tell it from a company of which nothing is left.
    Company company{ConflictWords::textIn(*values, "name").value_or("")};
    company.colorHex = ConflictWords::textIn(*values, "colorHex");
    if (auto code = ConflictWords::textIn(*values, "currencyCode"))
        company.currency = Currency(*code);
    companies.emplace(id, std::move(company));
}

void ConflictNames::addProject(const Uuid& id, Database& db) {
    if (projects.contains(id)) return;
    const std::optional<ConflictValues> values = ConflictService::recordValues(db, "project", id);
    if (!values) return;
    Project project{ConflictWords::textIn(*values, "name").value_or("")};
    project.companyId = namedId(*values, "companyId");
    project.colorHex = ConflictWords::textIn(*values, "colorHex");
    // The company id is copied out first because the next line moves the project into the map,
    // after which the local must not be read.
    const std::optional<Uuid> company = project.companyId;
    projects.emplace(id, std::move(project));
    if (company) addCompany(*company, db);
}

// The longest chain starts here: a to-do adds its project, which adds its company, where it ends.
// One call therefore reads at most three records, and fewer when a link is empty or already known.
void ConflictNames::addTodo(const Uuid& id, Database& db) {
    if (todos.contains(id)) return;
    const std::optional<ConflictValues> values = ConflictService::recordValues(db, "plan_item", id);
    if (!values) return;
    Todo todo{ConflictWords::textIn(*values, "title").value_or("")};
    todo.projectId = namedId(*values, "projectId");
    const std::optional<Uuid> project = todo.projectId;
    todos.emplace(id, std::move(todo));
    if (project) addProject(*project, db);
}

// The three columns are tried independently, so values of any table can be passed in. Their order
// does not matter, as an id reached by two routes is added once.
void ConflictNames::addIds(const std::optional<ConflictValues>& values, Database& db) {
    if (!values) return;
    if (auto id = namedId(*values, "companyId")) addCompany(*id, db);
    if (auto id = namedId(*values, "projectId")) addProject(*id, db);
    if (auto id = namedId(*values, "planItemId")) addTodo(*id, db);
}

ConflictNames ConflictNames::gather(Database& db, const std::vector<ConflictViewGroup>& groups) {
    ConflictNames names;
    names.machines = MachineService::names(db, std::nullopt);
    // An action can mention a record in two ways: through the ids among its values, or by being an
    // action on a project or company itself. The second needs the target, because the three
    // columns addIds looks at do not include the record's own id.
    const auto addAction = [&](const ConflictAction& action) {
        names.addIds(action.values, db);
        if (!action.target) return;
        if (action.table == "project") names.addProject(*action.target, db);
        if (action.table == "company") names.addCompany(*action.target, db);
    };
    for (const ConflictViewGroup& group : groups) {
        for (const ConflictQuestionView& question : group.questions) {
            const Conflict& conflict = question.detail.conflict;
            // The question's own record is added by its id, since its values name only the records
            // it links to.
            if (conflict.table == "project") names.addProject(conflict.record, db);
            if (conflict.table == "company") names.addCompany(conflict.record, db);
            if (conflict.table == "plan_item") names.addTodo(conflict.record, db);
            names.addIds(question.last, db);
            for (const auto& [letter, values] : question.detail.under) names.addIds(values, db);
            for (const ConflictSide& side : conflict.sides) {
                names.addIds(side.values, db);
                for (const ConflictAction& action : side.actions) addAction(action);
            }
            for (const ConflictAction& action : question.detail.since) addAction(action);
            // Plans can name projects that no side or action mentions, such as those whose amounts
            // are restated or moved by a change of the company's currency.
            for (const auto& [letter, plan] : question.plans) {
                for (const ConflictRestatement& one : plan.restates)
                    names.addProject(one.project, db);
                for (const ConflictMove& move : plan.moves) names.addProject(move.to.project, db);
            }
            for (const auto& [letter, amounts] : question.detail.amounts) {
                for (const ConflictAmount& amount : amounts) names.addProject(amount.project, db);
            }
            // The rest of such a unit is an id, cut off after the nine characters of the prefix.
            // The text does not say whether it is a project or a company, so both are tried, and a
            // table that holds nothing under that id adds nothing. A rest that does not parse as
            // an id is passed over.
            constexpr std::string_view archived = "archived:";
            if (conflict.unit.starts_with(archived)) {
                if (auto id =
                        Uuid::parse(std::string_view(conflict.unit).substr(archived.size()))) {
                    names.addProject(*id, db);
                    names.addCompany(*id, db);
                }
            }
        }
    }
    return names;
}

}  // namespace quib

// Covers the same fields the defaulted equality compares, so equal names hash alike; the ordered
// maps give equal contents the same sequence. A field added to the structs joins the equality by
// itself but must be added here by hand, or values differing only in it will collide.
std::size_t std::hash<quib::ConflictNames>::operator()(
    const quib::ConflictNames& names) const noexcept {
    quib::RecordHasher hasher;
    for (const auto& [id, company] : names.companies) {
        hasher.add(id).add(company.name).add(company.colorHex);
        hasher.add(company.currency ? std::optional<std::string>(company.currency->code())
                                    : std::nullopt);
    }
    for (const auto& [id, project] : names.projects) {
        hasher.add(id).add(project.name).add(project.companyId).add(project.colorHex);
    }
    for (const auto& [id, todo] : names.todos) hasher.add(id).add(todo.title).add(todo.projectId);
    for (const auto& [key, name] : names.machines) hasher.add(key).add(name);
    return hasher.value();
}
