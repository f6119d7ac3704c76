/*
 * Works out the texts and switches of a company's settings page in the constructor, from the
 * company, the billing setting and the level names. The words for a project are chosen first,
 * because the note and the empty-list text are built from them. One branch then fills the page for
 * an agent's company and the other for an ordinary one. The hash takes in every field that the
 * defaulted equality compares, so a new field has to be added there as well.
 */
#include "services/CompanyPage.hpp"

#include "model/RecordHash.hpp"

namespace quib {

CompanyPage::CompanyPage(const Company& company, bool billingEnabled, const LevelNames& names) {
    using Level = LevelNames::Level;
    // Custom words are asked for only under the custom preset. When customWords gives none, the
    // choice falls through to the last branch and the page says Project and Projects.
    const std::optional<LevelNames::Words> custom = names.preset == LevelNames::Preset::custom
                                                        ? names.customWords(Level::project)
                                                        : std::nullopt;
    std::string singular;
    std::string plural;
    if (custom) {
        singular = custom->singular;
        plural = custom->plural;
    } else if (names.preset == LevelNames::Preset::creator) {
        singular = "Video";
        plural = "Videos";
    } else {
        singular = "Project";
        plural = "Projects";
    }
    // Inside a sentence a preset word is lower case; the user's own word stays as typed.
    const std::string singularInSentence = custom ? singular : leveltext::lowercased(singular);

    // badge and note are set only in this branch and stay empty for an ordinary company.
    // billingEnabled has no say here: an agent's page hides currency and billing even with billing
    // on.
    if (company.agent) {
        isAgent = true;
        badge = std::string(agentBadge);
        note = company.name + "'s own record: one " + singularInSentence +
               " per repository, made as it records. Never billable, not in the popover. "
               "Turned on and off in Settings \u203A Agents.";
        showsCurrency = showsPopoverDisplay = showsBilling = canAddProjects = false;
        archiveHelp = "Once archived, nothing is recorded for it. Its time stays in Reports.";
        archivedHelp = "Nothing is recorded while it is archived. Its time stays in Reports.";
        noProjectsText = "No " + plural + " yet. One is made for each repository " + company.name +
                         " records in.";
    } else {
        isAgent = false;
        showsCurrency = billingEnabled;
        showsBilling = billingEnabled;
        showsPopoverDisplay = true;
        canAddProjects = true;
        archiveHelp = "Once archived, it is hidden from the popover. Its time stays in Reports.";
        archivedHelp = "Hidden from the popover. Its time stays in Reports.";
        noProjectsText = "No " + plural + " yet. Add one to start a timer.";
    }
}

}  // namespace quib

std::size_t std::hash<quib::CompanyPage>::operator()(const quib::CompanyPage& p) const noexcept {
    return quib::RecordHasher()
        .add(p.isAgent)
        .add(p.badge)
        .add(p.note)
        .add(p.showsCurrency)
        .add(p.showsPopoverDisplay)
        .add(p.showsBilling)
        .add(p.canAddProjects)
        .add(p.archiveHelp)
        .add(p.archivedHelp)
        .add(p.noProjectsText)
        .value();
}
