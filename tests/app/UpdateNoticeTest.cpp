/*
 * Checks which sentence and button an update notice shows for a given status, and which quit
 * reasons count as the end of a session. The first test feeds one found offer through the notice
 * rules: whether the app can install in place decides between installing and moving it, and a
 * version waiting on timers changes the wording. The second packs short texts into 32-bit codes
 * and passes them to the session-end check.
 */
#include "app/UpdateNotice.hpp"

#include <gtest/gtest.h>

#include "app/UpdateQuit.hpp"

namespace quib {
namespace {

TEST(UpdateNoticeTest, Choosing) {
    const UpdateStatus found{fromUnixSeconds(1), UpdateStatus::Outcome::found, std::nullopt,
                             UpdateStatus::Offer("2.4")};
    const auto ready = UpdateNotice::of(found, true);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->sentence(), "Quib 2.4 is ready.");
    EXPECT_EQ(ready->action(), "Install\u2026");

    // The AppTranslocation folder in the path is enough to rule out installing in place, even with
    // a false second argument. The match respects case, as the lower-case path below shows.
    const bool translocated = UpdateNotice::installsInPlace(
        "/private/var/folders/x/AppTranslocation/ab/d/Quib.app", false);
    EXPECT_FALSE(translocated);
    const auto move = UpdateNotice::of(found, translocated);
    EXPECT_EQ(move, UpdateNotice::moveToApplications("2.4"));
    EXPECT_EQ(move->sentence(), "Quib 2.4 is ready. Move Quib to Applications to update.");
    EXPECT_EQ(move->action(), std::nullopt);
    EXPECT_TRUE(UpdateNotice::installsInPlace("/Applications/apptranslocation/Quib.app", false));
    EXPECT_FALSE(UpdateNotice::installsInPlace("/Applications/Quib.app", true));

    // A version in the third argument brings up a notice even for the never status; the fourth
    // argument picks "timer" or "timers" and has no effect without that version.
    EXPECT_EQ(UpdateNotice::of(UpdateStatus::never(), true, "2.5", false)->sentence(),
              "Quib 2.5 installs when your timer stops.");
    EXPECT_EQ(UpdateNotice::of(UpdateStatus::never(), false, "2.5", true)->sentence(),
              "Quib 2.5 installs when your timers stop.");
    EXPECT_EQ(UpdateNotice::of(found, true, std::nullopt, true), ready);

    UpdateStatus notOffered = found;
    notOffered.outcome = UpdateStatus::Outcome::notOffered;
    EXPECT_EQ(UpdateNotice::of(notOffered, true), std::nullopt);
    UpdateStatus noOffer = found;
    noOffer.waiting.reset();
    EXPECT_EQ(UpdateNotice::of(noOffer, true), std::nullopt);
}

TEST(UpdateQuitTest, FourCharacterCodesAndSessionEnds) {
    EXPECT_EQ(UpdateQuit::fourCharCode("shut"), 0x73687574u);
    EXPECT_EQ(UpdateQuit::fourCharCode("shutdown"), 0x73687574u);
    EXPECT_EQ(UpdateQuit::fourCharCode(""), 0u);
    // Bytes fill from the low end: "a" is 0x61 and "b" is 0x62, so a short text is not padded on
    // the right.
    EXPECT_EQ(UpdateQuit::fourCharCode("ab"), 0x6162u);
    // "é" is two bytes: only the last four bytes of the first four characters stay.
    EXPECT_EQ(UpdateQuit::fourCharCode("\u00E9\u00E9abc"), 0xC3A96162u);
    EXPECT_EQ(UpdateQuit::fourCharCode("\u00E9\u00E9ab"), 0xC3A96162u);
    EXPECT_EQ(UpdateQuit::sessionEndingReasons().size(), 6u);

    EXPECT_TRUE(UpdateQuit::endsSession(UpdateQuit::fourCharCode("shut"), false));
    EXPECT_TRUE(UpdateQuit::endsSession(UpdateQuit::fourCharCode("rsdn"), false));
    EXPECT_TRUE(UpdateQuit::endsSession(UpdateQuit::fourCharCode("logo"), false));
    EXPECT_FALSE(UpdateQuit::endsSession(UpdateQuit::fourCharCode("quit"), false));
    // Code 0 alone does not end the session, while a true flag does so without a known code.
    EXPECT_FALSE(UpdateQuit::endsSession(0, false));
    EXPECT_TRUE(UpdateQuit::endsSession(0, true));
}

}  // namespace
}  // namespace quib
