// The currency form of the folder simulation: Macs move their companies to other currencies,
// now and then twice in a row with a rate typed between, and edit their projects' money
// (rates, fixed fees, caps, prepaid rates, retainers) apart from the others' moves, so that
// currency questions of every shape arise. Each currency question must be listed, counted
// and raised once, and each of its sides must name every amount it leaves of the projects
// the sides edit, as a pick of that side, made on a copy of the Mac's database, leaves them.
#include <algorithm>
#include <map>
#include <set>

#include "SimWorld.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/ConflictMarks.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "model/BillingType.hpp"
#include "model/ColumnValue.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/ConflictService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"

namespace quib::testing {

namespace {

// The time comes from the caller and the rest is fixed, so that listings read alike on any host: a
// UTC calendar and one locale and clock format, whatever the machine running the test is set to.
ConflictReading currencyReading(Instant now) {
    return ConflictReading{Calendar::utc(), LevelNames::freelancer(), now, "en_US", "HH:mm"};
}

// The first eight characters of the id's text, for steps and problem lines only. Comparisons in
// this file use the whole id, so two records with the same beginning look alike in a message but
// are not mixed up.
std::string id8(const Uuid& id) {
    return id.text().substr(0, 8);
}

}  // namespace

// Moves one drawn company to another currency, then perhaps types a rate on one of its projects,
// then perhaps moves the company again. The edits go through the services at the Mac's own time,
// and every choice is drawn with currencyBelow.
void SimWorld::changeCurrency(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    Database& db = machine.app->writer();
    const Instant now = machineNow(machine);
    const std::string name = "mac" + std::to_string(index);
    // Ordered by id, so that a given draw picks the same company whenever the same rows are held,
    // however the database stores them.
    const std::vector<Company> companies = fetchRecords<Company>(db, "agent IS NULL", {}, "id");
    if (companies.empty()) return;
    Company edited = companies[currencyBelow(companies.size())];
    // Of zero, two and three minor-unit digits: every move rescales but one between euros and
    // dollars.
    const auto moveOn = [&](Company& company) {
        // The record as it stood before this move, which update takes beside the edited one. It is
        // taken anew in each call, so a second move is compared with what the first one stored.
        const Company loaded = company;
        std::vector<std::string> codes;
        for (const char* code : {"EUR", "JPY", "KWD", "USD"}) {
            // The present code is left out, so a move always changes the currency: a company in
            // EUR draws among JPY, KWD and USD.
            if (code != company.currencyCode) codes.emplace_back(code);
        }
        const std::string code = codes[currencyBelow(codes.size())];
        company.currencyCode = code;
        const std::string what = id8(company.id) + " to " + code;
        try {
            // The stored record comes back through the reference, so the rate step and a second
            // move start from it. After a refusal the local copy keeps the refused code, which
            // does no harm here: a refused first move ends the method, and nothing reads the copy
            // after a second.
            company = CompanyService(machine.app).update(company, loaded, now, Calendar::utc());
        } catch (const std::exception& error) {
            step(name + " is refused a move of " + what + ": " + error.what());
            return false;
        }
        ++report_.currencyChanges;
        step(name + " moves " + what);
        return true;
    };
    if (!moveOn(edited)) return;
    // In half the runs a rate is typed after the move. The projects are read only now, so that the
    // record passed as the one before holds its amounts as the move left them.
    if (currencyBelow(2) == 0) {
        const std::vector<Project> projects =
            fetchRecords<Project>(db, "companyId = ?", {columnValue(edited.id)}, "id");
        if (!projects.empty()) {
            Project priced = projects[currencyBelow(projects.size())];
            const Project before = priced;
            // From 0 to 29999 in minor units of the company's new currency: 12345 stands for
            // 123.45 in EUR, for 12345 in JPY and for 12.345 in KWD.
            priced.rateMinor = static_cast<std::int64_t>(currencyBelow(30000));
            try {
                ProjectService(machine.app).update(priced, before, now, Calendar::utc());
                step(name + " types a rate of " + std::to_string(priced.rateMinor) + " " +
                     edited.currencyCode + " for " + id8(priced.id));
            } catch (const std::exception& error) {
                // A refused rate does not end the method, because the first move is already
                // stored: the second move may still follow, and noteOwnActions must still run.
                step(name + " is refused a rate: " + error.what());
            }
        }
    }
    // Twice in a row: a line of moves that another Mac's edits may meet as one question.
    if (currencyBelow(4) == 0) moveOn(edited);
    // One call covers up to three edits. It is reached even when the rate or the second move was
    // refused.
    noteOwnActions(index);
}

// Edits the money of one drawn project and leaves its company alone, so the edit can stand against
// a currency move made on another Mac. One call makes one update, which may change the billing
// type and its figures together.
void SimWorld::editMoneyApart(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    Database& db = machine.app->writer();
    const Instant now = machineNow(machine);
    const std::string name = "mac" + std::to_string(index);
    const std::vector<Project> projects = fetchRecords<Project>(db, "repository IS NULL", {}, "id");
    if (projects.empty()) return;
    Project edited = projects[currencyBelow(projects.size())];
    const Project loaded = edited;
    // The bound itself is not drawn and zero may be: a rate lies between 0 and 29999, an amount
    // between 0 and 2999999.
    const auto figure = [&](std::uint64_t bound) {
        return static_cast<std::int64_t>(currencyBelow(bound));
    };
    std::string what;
    // The first two cases type a figure under whatever billing type the project has. The other
    // four change the type as well, and assign it before the figures, so that the typed figures
    // stand whatever the assignment does to those fields.
    switch (currencyBelow(6)) {
        case 0:
            edited.rateMinor = figure(30000);
            what = "its rate " + std::to_string(edited.rateMinor);
            break;
        case 1:
            edited.amountMinor = figure(3000000);
            what = "its amount " + std::to_string(edited.amountMinor);
            break;
        case 2:
            edited.assignBillingType(BillingType::fixedFee);
            edited.amountMinor = figure(3000000);
            what = "a fixed fee of " + std::to_string(edited.amountMinor);
            break;
        case 3:
            edited.assignBillingType(BillingType::cappedHourly);
            edited.rateMinor = figure(30000);
            edited.amountMinor = figure(3000000);
            what = "a cap of " + std::to_string(edited.amountMinor) + " at " +
                   std::to_string(edited.rateMinor);
            break;
        case 4:
            edited.assignBillingType(BillingType::prepaidHours);
            edited.rateMinor = figure(30000);
            // The added one keeps the hours from being zero: 1 to 40 whole hours, that is 3600 to
            // 144000 seconds.
            edited.prepaidSeconds = 3600 * (1 + figure(40));
            what = "prepaid hours at " + std::to_string(edited.rateMinor);
            break;
        default:
            edited.assignBillingType(BillingType::monthlyRetainer);
            edited.amountMinor = figure(3000000);
            what = "a retainer of " + std::to_string(edited.amountMinor);
            break;
    }
    try {
        ProjectService(machine.app).update(edited, loaded, now, Calendar::utc());
    } catch (const std::exception& error) {
        // A refusal is logged as a step but not counted as a money edit, and noteOwnActions is
        // skipped.
        step(name + " is refused " + what + " for " + id8(edited.id) + ": " + error.what());
        return;
    }
    ++report_.moneyEdits;
    step(name + " gives " + id8(edited.id) + " " + what);
    noteOwnActions(index);
}

// Compares what an open currency question says each side would leave with what picking that side
// does leave. It gives back one line for each disagreement, and none when they agree. The picks
// run on copies, so the Mac's own database keeps the question open.
std::vector<std::string> SimWorld::namedAmountProblems(int index, const Conflict& question) {
    std::vector<std::string> problems;
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    AppDatabase& app = *machine.app;
    const std::string where = "mac" + std::to_string(index) + ": " + id8(question.id);
    std::optional<ConflictDetail> detail;
    for (const ConflictGroup& group :
         ConflictService(app).list(currencyReading(now_), false).groups) {
        for (const ConflictDetail& one : group.questions) {
            // Copied out, because the listing lives only as long as this loop.
            if (one.conflict.id == question.id) detail = one;
        }
    }
    if (!detail) {
        problems.push_back(where + " is open but not listed");
        return problems;
    }
    // The projects the sides edit; a side names what it leaves of each.
    std::set<Uuid> edited;
    // Gathered over the sides together, since each side must speak of a project that only the
    // other one edits. If side A types a rate on a project and side B only moves the company, both
    // must name that project.
    for (const ConflictSide& side : detail->conflict.sides) {
        for (const ConflictAction& action : side.actions) {
            if (action.table != "project" || !action.target || !action.kind) continue;
            // A rescale or a delete does not bring a project in by itself. A project that also has
            // another kind of action on some side is still checked.
            if (*action.kind == "project.rescale" || action.op == "delete") continue;
            edited.insert(*action.target);
        }
    }
    for (const ConflictSide& side : detail->conflict.sides) {
        const std::string of = where + " side " + side.letter;
        // A side without an entry gets an empty list, so that it is reported for every project
        // checked below instead of being passed over.
        const auto named = detail->amounts.find(side.letter);
        const std::vector<ConflictAmount> none;
        const std::vector<ConflictAmount>& amounts =
            named == detail->amounts.end() ? none : named->second;
        // A fresh copy for each side, since a pick answers the question: on a shared copy the
        // second side would meet a question already answered.
        Database copy = Database::openInMemory(true);
        app.outsideTransactions([&] { app.writer().backupTo(copy); });
        const std::shared_ptr<AppDatabase> scratch =
            AppDatabase::overConnection(std::move(copy), app.deviceKey());
        // Set before the pick, so that the Mac's time handed to the pick meets the same clock skew
        // as it would on the Mac itself.
        MachineIdentity::setClockSkew(scratch->writer(),
                                      MachineIdentity::clockSkewOf(app.writer()));
        try {
            ConflictService(*scratch).pick(question.id.text(), side.letter, machineNow(machine));
        } catch (const std::exception& error) {
            // A pick that fails is a problem of this side alone. The other sides are still tried,
            // and this one is not counted as checked.
            problems.push_back(of + " does not pick on a copy: " + error.what());
            continue;
        }
        ++report_.sidesChecked;
        Database& picked = scratch->writer();
        // Where a named amount and the pick part, whether the pick left what its log gives.
        const auto replayed = [&] {
            // Called only while a mismatch is being reported. It tells whether the picked rows
            // agree with the copy's own log, which helps to tell a wrongly named amount from a
            // wrongly stored one; only the first difference is quoted.
            const std::vector<std::string> lines =
                ActionReplay::differences(picked, DataServices::dataSteps());
            return lines.empty() ? std::string(" (as its log replays)")
                                 : " (its log replays otherwise: " + lines.front() + ")";
        };
        const std::optional<Company> company =
            fetchRecord<Company>(picked, columnValue(question.record));
        if (!company) continue;
        for (const Uuid& project : edited) {
            const std::optional<Project> row = fetchRecord<Project>(picked, columnValue(project));
            // A project that the pick removed or left under another company has no amount in this
            // company's currency, so the side need not name it.
            if (!row || row->companyId != company->id) continue;
            const std::string at = of + ", project " + id8(project);
            bool any = false;
            for (const ConflictAmount& amount : amounts) {
                if (amount.project != project) continue;
                any = true;
                if (billingTypeNamed(amount.billingType) != row->billingType) {
                    problems.push_back(at + " names " + amount.billingType + ", the pick leaves " +
                                       std::string(rawName(row->billingType)) + replayed());
                }
                // An entry without a field names the billing type only. It has been compared above
                // and counts as naming the project.
                if (amount.field.empty()) continue;
                const std::int64_t left =
                    amount.field == "rateMinor" ? row->rateMinor : row->amountMinor;
                // Figure and currency must both agree: 1000 JPY named where the pick leaves 1000
                // EUR is a problem although the numbers match.
                if (left != amount.minor || amount.currency != company->currencyCode) {
                    problems.push_back(at + " names " + amount.field + " " +
                                       std::to_string(amount.minor) + " " + amount.currency +
                                       ", the pick leaves " + std::to_string(left) + " " +
                                       company->currencyCode + replayed());
                }
            }
            if (!any) problems.push_back(at + " names nothing of it");
        }
    }
    return problems;
}

// First compares, on each syncing Mac, the questions held, listed and counted. Then it settles the
// log afresh and tries the picks on the first syncing Mac alone. An empty result means that no
// check failed.
std::vector<std::string> SimWorld::currencyProblems() {
    std::vector<std::string> problems;
    std::optional<int> first;
    for (int i = 0; i < options_.machines; ++i) {
        if (!syncing(static_cast<std::size_t>(i))) continue;
        if (!first) first = i;
        AppDatabase& app = *machines_.at(static_cast<std::size_t>(i)).app;
        const std::string name = "mac" + std::to_string(i);
        std::set<Uuid> stored;
        app.read([&] {
            Database& db = app.writer();
            for (const Conflict& question :
                 ConflictService::readQuestions(db, MachineService::names(db, std::nullopt))) {
                // Open questions of every unit are gathered, not only currency ones, because the
                // listing they are compared with is not narrowed to currency either.
                if (question.isOpen()) stored.insert(question.id);
            }
        });
        const ConflictService::Listing listing =
            ConflictService(app).list(currencyReading(now_), false);
        std::set<Uuid> listed;
        for (const ConflictGroup& group : listing.groups) {
            for (const ConflictDetail& detail : group.questions) listed.insert(detail.conflict.id);
        }
        for (const Uuid& id : stored) {
            if (!listed.count(id))
                problems.push_back(name + ": open question " + id8(id) + " is not listed");
        }
        for (const Uuid& id : listed) {
            if (!stored.count(id))
                problems.push_back(name + ": " + id8(id) + " is listed but not held");
        }
        const ConflictMarks marks = app.read([&] { return ConflictMarks::read(app.writer()); });
        // The count is of records, not of questions: two questions on one company and one on
        // another make three questions but a count of two, the number of groups.
        if (marks.count != static_cast<std::int64_t>(listing.groups.size())) {
            problems.push_back(name + ": status counts " + std::to_string(marks.count) +
                               " records with questions, the list shows " +
                               std::to_string(listing.groups.size()));
        }
    }
    if (!first) return problems;

    // The whole log settled at once raises each open currency question under an id of its own:
    // two under one id would be stored as one, and a pick of it would answer the other unseen.
    AppDatabase& app = *machines_.at(static_cast<std::size_t>(*first)).app;
    const std::string name = "mac" + std::to_string(*first);
    app.read([&] {
        Database& db = app.writer();
        std::vector<LoggedAction> actions;
        Statement statement =
            db.prepare("SELECT * FROM action ORDER BY atWall, atCount, machine, seq");
        while (statement.step()) actions.push_back(LoggedAction::fromRow(statement.row()));
        // Worked out in memory from the actions just read, so that questions are seen before
        // storing could fold two of them into one. The actions are moved in and must not be used
        // afterwards.
        Settle::Run run = Settle::items(std::move(actions), Settle::Schema::read(db));
        Settle::runPasses(run);
        std::map<Uuid, std::vector<std::string>> raised;
        for (const Settle::Question& question : run.outcome().questions) {
            if (question.unit != "currency" || question.closedBy) continue;
            std::string sides;
            // The heads tell questions under one id apart in the message. Each is preceded by a
            // space, and the first space is cut when the line is built: " a b" is printed as [a
            // b].
            for (const Settle::Side& side : question.sides) sides += " " + side.head;
            raised[question.id].push_back(sides);
        }
        for (const auto& [id, asked] : raised) {
            if (asked.size() < 2) continue;
            std::string line = name + ": " + std::to_string(asked.size()) +
                               " open currency questions under " + id8(id) + ":";
            for (const std::string& sides : asked) line += " [" + sides.substr(1) + "]";
            problems.push_back(line);
        }
    });
    // The questions are fetched first and the read has returned before the loop body runs, which
    // matters because namedAmountProblems copies the database outside transactions.
    for (const Conflict& question : app.read([&] {
             Database& db = app.writer();
             return ConflictService::readQuestions(db, MachineService::names(db, std::nullopt));
         })) {
        if (!question.isOpen() || question.unit != "currency") continue;
        const std::vector<std::string> named = namedAmountProblems(*first, question);
        problems.insert(problems.end(), named.begin(), named.end());
    }
    return problems;
}

}  // namespace quib::testing
