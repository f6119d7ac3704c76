#pragma once
// The short offer the reports window shows after a copy of agent time: what was copied,
// where to, whether the user's timer runs on there, and the proposal to link the
// repository the time came from to the project it went to.
#include <optional>
#include <string>
#include <string_view>

#include "model/RepositoryIdentity.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentCopyOffer {
    enum class Link { offered, notOffered, made };

    static constexpr std::string_view linkButton = "Always send this repository here";

    Uuid id = Uuid::random();
    double seconds = 0;
    std::string companyName{};
    std::string projectName{};
    Uuid projectId{};
    std::optional<RepositoryIdentity> repository{};
    Link link = Link::notOffered;
    bool startedTimer = false;

    std::string place() const { return companyName + " / " + projectName; }
    std::string title() const;
    std::optional<std::string> detail() const;
    // An offer that proposes nothing may go away by itself.
    bool isTransient() const { return link != Link::offered; }

    friend bool operator==(const AgentCopyOffer&, const AgentCopyOffer&) = default;
};

}  // namespace quib
