#pragma once
// The entry service over a company with one project, for the tests of entry changes.
#include <optional>
#include <utility>

#include "ServicesFixture.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::testing {

class EntryServiceTest : public ServicesTest {
protected:
    using TimeEntryError = TimeEntryService::TimeEntryError;

    TimeEntryService service{app};
    Instant now = at("2025-03-10 12:00:00.000");
    Company company;
    Project project;

    void SetUp() override {
        company = seedCompany();
        project = seedProject(company, "Site");
    }
    template <class Body>
    std::optional<TimeEntryError> errorOf(Body&& body) {
        return thrownError<TimeEntryError>(std::forward<Body>(body));
    }
};

}  // namespace quib::testing
