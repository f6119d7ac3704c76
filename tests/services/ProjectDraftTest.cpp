/*
 * Checks, on plain values and without a database, how a project draft is judged and what would be
 * saved from it. ProjectDraftValidation compares a draft with the saved project, if there is one,
 * and maps faulty fields to sentences. ProjectDraftState is built from the project as opened, the
 * stored one if any, and a flag for keeping one's own changes. From these it answers whether a
 * draft is dirty, whether the row changed elsewhere, whether saving is allowed and which values to
 * save.
 */
#include "model/ProjectDraftState.hpp"
#include "model/ProjectDraftValidation.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"

namespace quib {
namespace {

using testing::at;

// Amounts left out are zero, so a call with only a type stands for a new draft whose money fields
// haven't been filled in.
Project draftOf(BillingType type, std::int64_t rate = 0, std::int64_t amount = 0,
                std::int64_t prepaid = 0) {
    Project p;
    p.name = "Site";
    p.billingType = type;
    p.rateMinor = rate;
    p.amountMinor = amount;
    p.prepaidSeconds = prepaid;
    return p;
}

TEST(ProjectDraftValidationTest, NewProjectsAreCheckedByTheirType) {
    struct Row {
        Project draft;
        std::vector<ProjectField> flagged;
    };
    // The messages sit in a map keyed by field, so the flagged fields come out in the enum's order
    // and must be listed that way here. The last row shows the smallest cap that passes: 1, with a
    // rate of 100.
    const std::vector<Row> rows{
        {draftOf(BillingType::hourly), {ProjectField::rate}},
        {draftOf(BillingType::cappedHourly), {ProjectField::rate, ProjectField::amount}},
        {draftOf(BillingType::prepaidHours), {ProjectField::rate, ProjectField::prepaidHours}},
        {draftOf(BillingType::monthlyRetainer), {}},
        {draftOf(BillingType::fixedFee), {}},
        {draftOf(BillingType::nonBillable), {}},
        {draftOf(BillingType::cappedHourly, 100, 1), {}},
    };
    for (const Row& row : rows) {
        ProjectDraftValidation v(row.draft, std::nullopt);
        std::vector<ProjectField> flagged;
        for (const auto& [field, text] : v.messages) flagged.push_back(field);
        EXPECT_EQ(flagged, row.flagged);
    }
    ProjectDraftValidation one(draftOf(BillingType::hourly), std::nullopt);
    EXPECT_EQ(one.message(ProjectField::rate), std::optional<std::string>("Enter an hourly rate."));
    EXPECT_EQ(one.saveBlockedText(), std::optional<std::string>("Fix 1 field to save"));
    ProjectDraftValidation two(draftOf(BillingType::cappedHourly), std::nullopt);
    EXPECT_EQ(two.invalidFieldCount(), 2u);
    EXPECT_EQ(two.message(ProjectField::amount),
              std::optional<std::string>("The cap must be more than zero."));
    EXPECT_EQ(two.saveBlockedText(), std::optional<std::string>("Fix 2 fields to save"));
    // A rate of 1 is enough, which leaves the missing hours as the fault to report.
    EXPECT_EQ(ProjectDraftValidation(draftOf(BillingType::prepaidHours, 1), std::nullopt)
                  .message(ProjectField::prepaidHours),
              std::optional<std::string>("Enter the prepaid hours."));
}

TEST(ProjectDraftValidationTest, UntouchedValuesOfASavedProjectAreNotFlagged) {
    // A rate of zero would be flagged on a new hourly project. Here it was already saved that way,
    // so a mere rename still passes.
    const Project saved = draftOf(BillingType::hourly, 0);
    Project renamed = saved;
    renamed.name = "Other";
    EXPECT_TRUE(ProjectDraftValidation(renamed, saved).isValid());
    Project negative = saved;
    negative.rateMinor = -5;
    EXPECT_FALSE(ProjectDraftValidation(negative, saved).isValid());
    Project capped = saved;
    capped.billingType = BillingType::cappedHourly;
    capped.amountMinor = 10;
    // The cap of 10 is fine, so the one fault is the zero rate. It is the same as the saved rate,
    // but changing the type brings it under the check again.
    EXPECT_EQ(ProjectDraftValidation(capped, saved).invalidFieldCount(), 1u);
}

TEST(ProjectDraftValidationTest, MarkingReplacesMessages) {
    ProjectDraftValidation capped(draftOf(BillingType::cappedHourly, 100), std::nullopt);
    // marking returns a new validation. The draft's zero cap already had a message, and the
    // field's problem replaces it rather than adding a second one.
    ProjectDraftValidation marked =
        capped.marking({{ProjectField::amount, AmountFieldProblem::tooLarge}});
    EXPECT_EQ(marked.message(ProjectField::amount),
              std::optional<std::string>("That amount is too large."));
    ProjectDraftValidation valid;
    EXPECT_EQ(valid.marking({}), valid);
    // A field without a message gains one, so marking can also make a valid draft invalid.
    EXPECT_EQ(valid.marking({{ProjectField::rate, AmountFieldProblem::notANumber}}).messages,
              (std::map<ProjectField, std::string>{{ProjectField::rate, "That is not a number."}}));
    EXPECT_EQ(ProjectFields::fromRawValue("prepaidHours"),
              std::optional<ProjectField>(ProjectField::prepaidHours));
    EXPECT_FALSE(ProjectFields::fromRawValue("Rate"));
}

TEST(ProjectDraftStateTest, DirtinessAndChangesElsewhereIgnoreBookkeeping) {
    Project baseline = draftOf(BillingType::hourly, 9000);
    baseline.updatedAt = at("2025-03-10 09:00:00.000");
    ProjectDraftState state{baseline, baseline, false};
    Project recoloured = baseline;
    recoloured.colorHex = "#FF0000";
    recoloured.sortOrder = 4;
    EXPECT_FALSE(state.isDirty(recoloured));
    Project archived = baseline;
    archived.isArchived = true;
    EXPECT_TRUE(state.isDirty(archived));
    // With no stored project to compare with, even an archived draft doesn't count as dirty.
    EXPECT_FALSE((ProjectDraftState{baseline, std::nullopt, false}.isDirty(archived)));

    Project elsewhere = baseline;
    elsewhere.rateMinor = 12000;
    // A different rate isn't enough while updatedAt is the same; once updatedAt moves on as well,
    // the row counts as changed elsewhere.
    EXPECT_FALSE((ProjectDraftState{baseline, elsewhere, false}.changedElsewhere()));
    elsewhere.updatedAt = at("2025-03-10 10:00:00.000");
    ProjectDraftState changed{baseline, elsewhere, false};
    EXPECT_TRUE(changed.changedElsewhere());
    // A change elsewhere blocks saving until the user chooses to keep their own version.
    EXPECT_FALSE(changed.canSave());
    changed.keepsMine = true;
    EXPECT_TRUE(changed.canSave());
}

TEST(ProjectDraftStateTest, SavingTakesStoredColourAndMoneyWhenBillingIsOff) {
    Project stored = draftOf(BillingType::cappedHourly, 9000, 500);
    stored.colorHex = "#111111";
    stored.capReset = CapReset::never;
    stored.currencyCode = "USD";
    Project draft = draftOf(BillingType::hourly, 1);
    draft.name = "New name";
    draft.colorHex = "#222222";
    ProjectDraftState state{stored, stored, false};
    // With billing off, type, rate, cap reset and currency come from the stored project, so the
    // draft's hourly rate of 1 is dropped and 9000 stays. The name is still the draft's.
    Project off = state.saving(draft, false);
    EXPECT_EQ(off.name, "New name");
    EXPECT_EQ(off.colorHex, stored.colorHex);
    EXPECT_EQ(off.billingType, BillingType::cappedHourly);
    EXPECT_EQ(off.rateMinor, 9000);
    EXPECT_EQ(off.capReset, std::optional<CapReset>(CapReset::never));
    EXPECT_EQ(off.currencyCode, stored.currencyCode);
    // With billing on, the draft's rate counts, but the colour is still the stored one.
    Project on = state.saving(draft, true);
    EXPECT_EQ(on.rateMinor, 1);
    EXPECT_EQ(on.colorHex, stored.colorHex);
}

TEST(ProjectDraftStateTest, SwitchingBackBringsTheOpenedCapResetBack) {
    Project capped = draftOf(BillingType::cappedHourly, 100, 100);
    capped.capReset = CapReset::never;
    ProjectDraftState state{capped, capped, false};
    Project hourly = state.settingBillingType(BillingType::hourly, capped);
    EXPECT_FALSE(hourly.capReset.has_value());
    // The hourly draft has lost its cap reset, so "never" can only come from the project as
    // opened, which the state holds. Without it the default, monthly, would replace the user's
    // setting.
    Project back = state.settingBillingType(BillingType::cappedHourly, hourly);
    EXPECT_EQ(back.capReset, std::optional<CapReset>(CapReset::never));
    EXPECT_EQ(state.settingBillingType(BillingType::cappedHourly, capped), capped);

    // Opened as hourly, this one has no earlier cap reset to bring back, so the default applies.
    Project plain = draftOf(BillingType::hourly, 100);
    ProjectDraftState hourlyState{plain, plain, false};
    EXPECT_EQ(hourlyState.settingBillingType(BillingType::cappedHourly, plain).capReset,
              std::optional<CapReset>(CapReset::monthly));
}

}  // namespace
}  // namespace quib
