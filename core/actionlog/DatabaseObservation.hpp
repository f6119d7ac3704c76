#pragma once
// A value read from the database and read again after every commit of this process that
// changed what it read. The tables a read touched are those SQLite names while its statements
// are prepared; the tables a commit changed are those its rows were written in, kept until
// the commit (a rollback forgets them). Commits on any thread schedule the next read on the
// owner's thread, where it runs and delivers; several commits before the owner gets to it
// cost one read. Writes of other processes are not seen: their owners ask again themselves.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "actionlog/AppDatabase.hpp"
#include "platform/TaskRunner.hpp"

namespace quib {

class Database;

class DatabaseObservation {
public:
    // What to do with what a read found; run on the owner's thread once the read ended.
    using Deliver = std::function<void()>;
    // Reads, inside one read of the database.
    using Fetch = std::function<Deliver(Database&)>;
    // A read threw.
    using Failed = std::function<void(std::exception_ptr)>;

    // Reads and delivers at once, on the calling thread (the owner's), before returning;
    // later reads run through `owner`, which must outlive the observation.
    static std::unique_ptr<DatabaseObservation> start(std::shared_ptr<AppDatabase> app,
                                                      TaskRunner& owner, Fetch fetch,
                                                      Failed failed);
    // The same for a value: `fetch` reads it, `changed` takes it on the owner's thread.
    template <class Value>
    static std::unique_ptr<DatabaseObservation> value(std::shared_ptr<AppDatabase> app,
                                                      TaskRunner& owner,
                                                      std::function<Value(Database&)> fetch,
                                                      std::function<void(Value)> changed,
                                                      Failed failed) {
        return start(
            std::move(app), owner,
            [fetch = std::move(fetch), changed = std::move(changed)](Database& db) -> Deliver {
                auto read = std::make_shared<Value>(fetch(db));
                return [read, changed] { changed(std::move(*read)); };
            },
            std::move(failed));
    }

    // Stops: nothing is read or delivered after it, not even a read already scheduled.
    ~DatabaseObservation();
    DatabaseObservation(const DatabaseObservation&) = delete;
    DatabaseObservation& operator=(const DatabaseObservation&) = delete;

    // How many reads ran, the first included.
    std::size_t fetchCount() const;
    // The tables the reads so far touched.
    std::set<std::string> tablesRead() const;

    struct State;

private:
    explicit DatabaseObservation(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace quib
