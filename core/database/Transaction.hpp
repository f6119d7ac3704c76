#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

namespace quib {

class Database;

// A transaction that rolls back unless committed: leaving the scope by an
// exception undoes everything written in it.
class Transaction {
public:
    enum class Mode { deferred, immediate, exclusive };

    explicit Transaction(Database& db, Mode mode = Mode::immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();

private:
    Database& db_;
    bool open_ = true;
};

// A savepoint inside whatever transaction is open (or its own when none is).
// Released by `release()`; otherwise rolled back to and released on exit.
class Savepoint {
public:
    explicit Savepoint(Database& db);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release();
    void rollback();

private:
    Database& db_;
    std::string name_;
    bool open_ = true;
};

// Runs `body` inside an immediate transaction and commits; any exception rolls
// the whole write back and passes on.
template <class Body>
auto writeTransaction(Database& db, Body&& body) {
    Transaction transaction(db, Transaction::Mode::immediate);
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        transaction.commit();
    } else {
        auto result = body();
        transaction.commit();
        return result;
    }
}

}  // namespace quib
