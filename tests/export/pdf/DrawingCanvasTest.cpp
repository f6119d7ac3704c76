// The drawing primitives, read back from the PDF they make with poppler's tools.
#include "export/pdf/DrawingCanvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "export/pdf/PdfTools.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

using Anchor = DrawingCanvas::Anchor;
using Weight = ReportPDFType::Weight;

using testing::smallPng;

// Each test draws through DrawingCanvas or its fonts. Most write a real PDF into the temporary
// folder and judge it by what poppler reads back, so a fault in the finished document shows even
// when the drawing calls went through.
class DrawingCanvasTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, which is why the tests can
    // dereference library without checking it again.
    void SetUp() override {
        library = DrawingLibrary::shared();
        ASSERT_NE(library, nullptr);
    }

    // Draws the pages with the function and writes the document beside the test's files.
    template <typename Draw>
    std::filesystem::path draw(int pages, Draw drawPage,
                               const std::optional<std::string>& creator = std::string("Quib"),
                               const std::string& title = "Report · Acme") {
        // The canvas lives for this one call, so two documents drawn in the same test share the
        // library and the folder but no canvas state.
        DrawingCanvas canvas(*library, title, creator);
        EXPECT_TRUE(canvas.ok());
        for (int page = 1; page <= pages; ++page) {
            canvas.beginPage();
            drawPage(canvas, page);
            canvas.endPage();
        }
        // The checks here are EXPECT because ASSERT cannot be used in a function that returns a
        // value. If finish gives nothing, an empty file is written and the test goes on to fail on
        // what it reads.
        std::optional<std::string> bytes = canvas.finish();
        EXPECT_TRUE(bytes.has_value());
        // The count keeps the names apart, drawn-1.pdf and then drawn-2.pdf, so a test can draw
        // two documents and compare them afterwards without the second overwriting the first.
        const std::filesystem::path file = folder / ("drawn-" + std::to_string(++made) + ".pdf");
        testing::writeBytes(file, bytes.value_or(""));
        return file;
    }

    // Finds the first word with exactly this text on the page, or nullopt. pdftotext splits at
    // spaces, so the text looked for has to be a single word, such as "1,234.50".
    static std::optional<testing::PdfWord> word(const std::vector<testing::PdfWord>& words,
                                                const std::string& text, int page = 1) {
        for (const auto& found : words) {
            if (found.text == text && found.page == page) return found;
        }
        return std::nullopt;
    }

    // Borrowed from DrawingLibrary::shared, set anew before each test and not freed here.
    const DrawingLibrary* library = nullptr;
    testing::TempFolder folder;
    int made = 0;
};

TEST_F(DrawingCanvasTest, PagesAreA4WithTitleAndCreator) {
    const auto file = draw(3, [](DrawingCanvas& canvas, int page) {
        canvas.text("Page " + std::to_string(page), ReportPDFType::ui(9, Weight::regular),
                    ReportPDFColors::textTertiary, 42, 100);
    });
    const std::string info = testing::pdfinfo(file);
    EXPECT_EQ(testing::infoLine(info, "Pages"), "3") << info;
    EXPECT_EQ(testing::infoLine(info, "Page size"), "595 x 842 pts (A4)") << info;
    EXPECT_EQ(testing::infoLine(info, "Title"), "Report · Acme") << info;
    EXPECT_EQ(testing::infoLine(info, "Creator"), "Quib") << info;

    // Without a creator the document still has to be complete, so it gets a page with one small
    // shape and no text.
    const std::string without = testing::pdfinfo(draw(
        1,
        [](DrawingCanvas& canvas, int) { canvas.rectangle(0, 0, 10, 10, ReportPDFColors::track); },
        std::nullopt));
    EXPECT_EQ(testing::infoLine(without, "Pages"), "1") << without;
    // infoLine gives "" both for a missing line and for one with no value, so the absence of the
    // line is checked on the report itself.
    EXPECT_EQ(without.find("Creator:"), std::string::npos) << without;
}

TEST_F(DrawingCanvasTest, TextsSitAtTheirAnchorsAndMeasureAsDrawn) {
    // Filled in while the page is drawn, which happens inside draw, so it holds the width by the
    // time the words are compared.
    double measured = 0;
    const auto file = draw(1, [&](DrawingCanvas& canvas, int) {
        const auto amount = ReportPDFType::mono(11, Weight::semibold);
        measured = canvas.fonts().width("1,234.50", amount);
        // The y of 20 in the texts below counts from this top, so their baselines land at 200 + 20
        // = 220 on the page.
        canvas.setTop(200);
        // With the trailing anchor x is the right end of the text: it should stop at 553 and begin
        // one measured width to the left.
        canvas.text("1,234.50", amount, ReportPDFColors::textPrimary, 553, 20, Anchor::trailing);
        canvas.text("Left", ReportPDFType::ui(9, Weight::medium), ReportPDFColors::textPrimary, 42,
                    20);
        canvas.text("Middle", ReportPDFType::ui(9, Weight::regular), ReportPDFColors::textPrimary,
                    297.5, 20, Anchor::center);
    });
    const auto words = testing::pdfWords(file);
    const auto amount = word(words, "1,234.50");
    ASSERT_TRUE(amount.has_value());
    EXPECT_NEAR(amount->xMax, 553, 0.5);
    // The width the fonts report has to be the width on the page, since a layout that measures
    // first and draws later depends on the two agreeing.
    EXPECT_NEAR(amount->xMax - amount->xMin, measured, 0.5);
    const auto left = word(words, "Left");
    ASSERT_TRUE(left.has_value());
    EXPECT_NEAR(left->xMin, 42, 0.5);
    const auto middle = word(words, "Middle");
    ASSERT_TRUE(middle.has_value());
    // A centred text has no edge at a known x, so the middle of its box is compared with the
    // anchor.
    EXPECT_NEAR((middle->xMin + middle->xMax) / 2, 297.5, 0.5);
    // The block's top moves the baseline down the page: the word's box holds y 220.
    EXPECT_LT(left->yMin, 220);
    EXPECT_GT(left->yMax, 220);
}

TEST_F(DrawingCanvasTest, AFixedWidthLineOfWordsStandsOneAdvanceApartAndReadsAsTyped) {
    // No document is finished here. The canvas only gives access to its fonts, and the shaped runs
    // are examined directly.
    DrawingCanvas canvas(*library, "Figures", std::nullopt);
    ASSERT_TRUE(canvas.ok());
    for (const auto weight : {Weight::regular, Weight::semibold}) {
        const auto font = ReportPDFType::mono(11, weight);
        // In a fixed-width font one character's width stands for them all, so the zero gives the
        // step expected between glyphs.
        const double advance = canvas.fonts().width("0", font);
        ASSERT_GT(advance, 0);
        // The samples mix digits, letters, en dashes, a currency sign and a double space. The last
        // holds "->" and "::", which coding fonts may join into one shape, and a join that changed
        // the number of glyphs or their places would fail below.
        for (const std::string text :
             {"9:05 AM \u2013 9:17 AM", "11:46 PM \u2013 now", "23:59 \u2013 00:10", "$ 17.15 USD",
              "10h 49m", "a -> b  :: c"}) {
            SCOPED_TRACE(text);
            const DrawingFonts::Run& run = canvas.fonts().run(text, font);
            std::string drawn;
            // Glyph positions are gathered across the pieces and count from the start of the whole
            // line, so a piece that restarted at zero would be caught.
            std::vector<double> xs;
            for (const auto& piece : run.pieces) {
                drawn += piece.text;
                for (const auto& glyph : piece.glyphs) xs.push_back(glyph.x);
            }
            EXPECT_EQ(drawn, text);
            // One glyph a character, each one advance on from the last, the line their sum.
            const auto characters = static_cast<std::size_t>(
                std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "23:59 –
            // 00:10" has 15 bytes but 13 characters, because the en dash takes three.
            ASSERT_EQ(xs.size(), characters);
            for (std::size_t i = 0; i < xs.size(); ++i) {
                // The expected place is a multiple of the advance, not the previous glyph plus
                // one, so small errors cannot add up unseen along the line.
                EXPECT_NEAR(xs[i], static_cast<double>(i) * advance, 1e-9) << i;
            }
            EXPECT_NEAR(run.width, static_cast<double>(characters) * advance, 1e-9);
        }
    }
}

TEST_F(DrawingCanvasTest, ALineShapedOnItsOwnStandsGlyphForGlyphWhereALayoutPutsIt) {
    DrawingCanvas canvas(*library, "Shaping", std::nullopt);
    ASSERT_TRUE(canvas.ok());
    DrawingFonts& fonts = canvas.fonts();
    // A line break sends a text through a whole layout, whose first line holds the same
    // characters as the text without it.
    const std::vector<std::pair<std::string, ReportPDFType::Font>> cases = {
        {"Task 19989, part 10", ReportPDFType::ui(11, Weight::regular)},
        {"AVATAR To Wavy", ReportPDFType::ui(11, Weight::semibold)},
        {"Caf\u00E9 \u00B7 M\u00FCller \u2013 \u201CQ3\u201D 1,234.56 \u20AC",
         ReportPDFType::ui(10, Weight::regular)},
        {"Client 13, Project 4\u2026", ReportPDFType::ui(9, Weight::medium)},
        {"\u20AC1,234.56", ReportPDFType::mono(11, Weight::regular)},
        {"12:51", ReportPDFType::mono(8, Weight::medium)},
    };
    for (const auto& [text, font] : cases) {
        SCOPED_TRACE(text);
        // This run is held by value, so the comparison does not depend on a reference from the
        // first call staying valid through the second.
        const DrawingFonts::Run alone = fonts.run(text, font);
        const DrawingFonts::Run& laidOut = fonts.run(text + "\n", font);
        // Widths and positions are compared without a tolerance: both ways of shaping must give
        // the same numbers, or a text would shift depending on the way it took.
        EXPECT_EQ(alone.width, laidOut.width);
        // The sizes are asserted before the loops because the second run is indexed with the first
        // one's counts.
        ASSERT_EQ(alone.pieces.size(), laidOut.pieces.size());
        for (std::size_t i = 0; i < alone.pieces.size(); ++i) {
            const auto& a = alone.pieces[i];
            const auto& b = laidOut.pieces[i];
            EXPECT_EQ(a.face, b.face);
            // The added line break must not turn up in the piece's text, or the two would differ
            // here.
            EXPECT_EQ(a.text, b.text);
            ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
            for (std::size_t k = 0; k < a.glyphs.size(); ++k) {
                EXPECT_EQ(a.glyphs[k].index, b.glyphs[k].index);
                EXPECT_EQ(a.glyphs[k].x, b.glyphs[k].x);
                EXPECT_EQ(a.glyphs[k].y, b.glyphs[k].y);
            }
            // The clusters tie bytes of the text to the glyphs drawn for them, which cairo needs
            // to make the text in the PDF readable again. Equal glyphs with other clusters would
            // look right but could be copied out wrongly.
            ASSERT_EQ(a.clusters.size(), b.clusters.size());
            for (std::size_t k = 0; k < a.clusters.size(); ++k) {
                EXPECT_EQ(a.clusters[k].num_bytes, b.clusters[k].num_bytes);
                EXPECT_EQ(a.clusters[k].num_glyphs, b.clusters[k].num_glyphs);
            }
        }
    }
    // Shaped with the family's own spacing: the pair is kerned closer than its letters apart.
    const auto font = ReportPDFType::ui(11, Weight::regular);
    EXPECT_LT(fonts.width("AV", font), fonts.width("A", font) + fonts.width("V", font));
}

TEST_F(DrawingCanvasTest, ALongTextIsCutWithAnEllipsisInsideItsBox) {
    // Without a space in it the name can only be cut inside the word, and it reads back as a
    // single word whatever its length.
    const std::string name(300, 'W');
    const auto file = draw(1, [&](DrawingCanvas& canvas, int) {
        canvas.boxedText(name, ReportPDFType::ui(16, Weight::semibold),
                         ReportPDFColors::textPrimary, 42, 60, 225);
    });
    const auto words = testing::pdfWords(file);
    ASSERT_EQ(words.size(), 1u);
    // The ellipsis takes three bytes in UTF-8, so the last three bytes are the whole character.
    EXPECT_EQ(words[0].text.substr(words[0].text.size() - 3), "\u2026");
    // More than four bytes means at least two letters are left before the three-byte ellipsis, so
    // a lone ellipsis does not pass.
    EXPECT_GT(words[0].text.size(), 4u);
    EXPECT_NEAR(words[0].xMin, 42, 0.5);
    // The ellipsis has to fit as well: the box ends at 42 + 225 = 267, with half a point allowed
    // for rounding.
    EXPECT_LE(words[0].xMax, 42 + 225 + 0.5);
}

TEST_F(DrawingCanvasTest, AnAmountTooWideIsDrawnSmallerBeforeItIsCut) {
    const auto font = ReportPDFType::mono(11, Weight::semibold);
    double natural = 0;
    const auto file = draw(1, [&](DrawingCanvas& canvas, int) {
        // The width at full size is the measure for both boxes. The last argument, 0.55, is the
        // smallest scale: 0.8 lies above it, so that amount stays whole, while 0.25 lies below it.
        natural = canvas.fonts().width("12,345.67", font);
        // A box a fifth narrower: shrinking fits it whole.
        canvas.boxedText("12,345.67", font, ReportPDFColors::textPrimary, 553, 40, natural * 0.8,
                         Anchor::trailing, 0.55);
        // A box a quarter as wide: even the smallest size is cut.
        canvas.boxedText("98,765.43", font, ReportPDFColors::textPrimary, 553, 80, natural * 0.25,
                         Anchor::trailing, 0.55);
        // The same amount at full size, lower on the page, for the shrunk one to be compared with.
        canvas.text("12,345.67", font, ReportPDFColors::textPrimary, 553, 120, Anchor::trailing);
    });
    const auto words = testing::pdfWords(file);
    std::vector<testing::PdfWord> shrunk;
    for (const auto& found : words) {
        if (found.text == "12,345.67") shrunk.push_back(found);
    }
    // The amount that was cut has another text, so just the shrunk one and the full-size one are
    // found here.
    ASSERT_EQ(shrunk.size(), 2u);
    // Sorted from the top of the page down, so that the shrunk one at y 40 comes before the
    // full-size one at y 120 whatever order poppler lists them in.
    std::sort(shrunk.begin(), shrunk.end(),
              [](const auto& a, const auto& b) { return a.yMin < b.yMin; });
    EXPECT_NEAR(shrunk[0].xMax - shrunk[0].xMin, natural * 0.8, 0.5);
    EXPECT_NEAR(shrunk[1].xMax - shrunk[1].xMin, natural, 0.5);
    // The box must be lower too, which shows a smaller font size and not letters squeezed together
    // sideways.
    EXPECT_LT(shrunk[0].yMax - shrunk[0].yMin, shrunk[1].yMax - shrunk[1].yMin);
    bool cut = false;
    for (const auto& found : words) {
        if (found.text.find("\u2026") != std::string::npos) {
            cut = true;
            // The text ends at 553, so a cut that left too much would stick out on the left, and
            // that is the edge to check.
            EXPECT_GE(found.xMin, 553 - natural * 0.25 - 0.5);
        }
    }
    EXPECT_TRUE(cut);
}

TEST_F(DrawingCanvasTest, LatinTextEmbedsOnlyTheTwoFamilies) {
    const auto file = draw(1, [](DrawingCanvas& canvas, int) {
        canvas.text("Acme Ltd", ReportPDFType::ui(9, Weight::regular), ReportPDFColors::textPrimary,
                    42, 60);
        canvas.text("Acme Ltd", ReportPDFType::ui(9, Weight::semibold),
                    ReportPDFColors::textPrimary, 42, 80);
        canvas.text("12:30", ReportPDFType::mono(9, Weight::medium), ReportPDFColors::textPrimary,
                    42, 100);
    });
    const auto fonts = testing::pdffonts(file);
    // One font for each style used: two weights of the text family and one of the fixed-width
    // family.
    ASSERT_EQ(fonts.size(), 3u);
    for (const std::string& line : fonts) {
        EXPECT_TRUE(line.find("Inter") != std::string::npos ||
                    line.find("JetBrainsMono") != std::string::npos)
            << line;
        EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
    }
}

TEST_F(DrawingCanvasTest, AScriptNeitherFamilyHasFallsBackToAnInstalledFont) {
    // Georgian letters, which neither family has. The test needs a font with them installed on the
    // machine it runs on.
    const std::string georgian = "\u10E1\u10D0\u10E5\u10D0\u10E0\u10D7\u10D5\u10D4\u10DA\u10DD";
    const auto file = draw(1, [&](DrawingCanvas& canvas, int) {
        canvas.text(georgian, ReportPDFType::ui(16, Weight::semibold), ReportPDFColors::textPrimary,
                    42, 60);
        canvas.text("Acme", ReportPDFType::ui(9, Weight::regular), ReportPDFColors::textPrimary, 42,
                    80);
    });
    const auto fonts = testing::pdffonts(file);
    bool fallback = false;
    for (const std::string& line : fonts) {
        EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
        // The Latin word below is set in Inter, so a line naming another font can only come from
        // the Georgian text.
        if (line.find("Inter") == std::string::npos) fallback = true;
    }
    EXPECT_TRUE(fallback) << testing::commandOutput("pdffonts " + testing::quoted(file));
    // The fallback has to keep the link from glyphs back to characters, or the name would be
    // visible but not searchable.
    EXPECT_NE(testing::pdftext(file).find(georgian), std::string::npos);
}

// A name stored in another encoding still draws, and reads back with the replacement
// character where its bad byte was, rather than failing the whole document.
TEST_F(DrawingCanvasTest, BytesThatAreNotUTF8ReadBackAsTheReplacementCharacter) {
    const auto file = draw(1, [](DrawingCanvas& canvas, int) {
        // The byte E9 is é in Latin-1. In UTF-8 it would begin a three-byte character, and the
        // space after it cannot continue one, so it is invalid alone.
        canvas.text("Caf\xE9 Ltd", ReportPDFType::ui(9, Weight::regular),
                    ReportPDFColors::textPrimary, 42, 60);
        // A second text after the bad one: cairo holds on to its first error and then draws
        // nothing more, so this one would be lost if the bytes had reached it unchanged.
        canvas.text("Acme", ReportPDFType::mono(9, Weight::regular), ReportPDFColors::textPrimary,
                    42, 80);
    });
    const std::string text = testing::pdftext(file);
    EXPECT_NE(text.find("Caf\uFFFD Ltd"), std::string::npos) << text;
    EXPECT_NE(text.find("Acme"), std::string::npos) << text;
}

TEST_F(DrawingCanvasTest, ALogoIsOneImageAndBytesThatDoNotDecodeAreNone) {
    const auto withLogo = draw(2, [](DrawingCanvas& canvas, int) {
        canvas.imageInSquare(canvas.image(smallPng), 42, 42, 30, 6);
    });
    // One line for the image on each of the two pages. A transparency mask would be listed on a
    // line of its own, so this also shows that none was added.
    EXPECT_EQ(testing::pdfimages(withLogo).size(), 2u);
    const auto broken = draw(1, [](DrawingCanvas& canvas, int) {
        cairo_surface_t* image = canvas.image("not a png at all");
        EXPECT_EQ(image, nullptr);
        // A null image is passed on purpose: drawing it must do nothing and leave the canvas
        // usable, so callers need not check what image returned.
        canvas.imageInSquare(image, 42, 42, 30, 6);
        EXPECT_TRUE(canvas.ok());
    });
    EXPECT_TRUE(testing::pdfimages(broken).empty());
}

TEST_F(DrawingCanvasTest, ShapesAndTextsAreDrawnInTheirColours) {
    const auto file = draw(1, [](DrawingCanvas& canvas, int) {
        // The data colour is not drawn as given: #F97316 is expected on the page as the darker
        // #EA580C, as the first pixel below checks.
        canvas.rectangle(100, 100, 40, 40, ReportPDFColors::data("#F97316"));
        canvas.roundedRectangle(200, 100, 40, 40, 8, ReportPDFColors::color("#1D1D1F"));
        // A string that is no colour gives the fallback colour, for shapes and texts alike.
        canvas.circle(320, 120, 20, ReportPDFColors::color(std::string_view("nonsense")));
        // Full blocks at a large size make a solid area, so a pixel inside the text has its pure
        // colour and not the blend found at a letter's edge.
        canvas.text("\u2588\u2588\u2588", ReportPDFType::mono(64, Weight::regular),
                    ReportPDFColors::color(std::string_view("nonsense")), 100, 300);
    });
    // At 72 dots per inch a pixel is a point, so the places drawn at above can be used as pixel
    // positions.
    const testing::Picture page = testing::firstPage(file);
    ASSERT_EQ(page.width, 595);
    ASSERT_EQ(page.height, 842);
    // Two steps of 255 are allowed in each channel for the rounding between the colour's fractions
    // and the rendered bytes.
    const auto near = [](std::array<int, 3> pixel, ReportPDFColors::Color color) {
        return std::abs(pixel[0] - std::lround(color.red * 255)) <= 2 &&
               std::abs(pixel[1] - std::lround(color.green * 255)) <= 2 &&
               std::abs(pixel[2] - std::lround(color.blue * 255)) <= 2;
    };
    EXPECT_TRUE(near(page.at(120, 120), ReportPDFColors::color(std::string_view("#EA580C"))));
    EXPECT_TRUE(near(page.at(220, 120), ReportPDFColors::textPrimary));
    // The corner's arc is centred on (208, 108) with radius 8. The middle of this pixel is about
    // 9.2 away, outside the arc, so the page shows through.
    EXPECT_TRUE(near(page.at(201, 101), ReportPDFColors::page));  // the rounded corner
    EXPECT_TRUE(near(page.at(320, 120), ReportPDFColors::fallback));
    EXPECT_TRUE(near(page.at(120, 285), ReportPDFColors::fallback));
    EXPECT_TRUE(near(page.at(50, 50), ReportPDFColors::page));
}

TEST_F(DrawingCanvasTest, TheStackedPartsOfABarShareOneClipAndKeepItsRoundedCorners) {
    const auto orange = ReportPDFColors::data("#F97316");
    const auto blue = ReportPDFColors::data("#3B82F6");
    // Gives a drawing function for bars of one part or four. The count is captured by value
    // because it is gone once this lambda returns, while the colours live as long as the test.
    const auto bars = [&](int parts) {
        return [&, parts](DrawingCanvas& canvas, int) {
            for (int bar = 0; bar < 2; ++bar) {
                // The fractions put the bar's edges between whole points, where rounding in the
                // output would show.
                const double x = 100.3 + bar * 60;
                canvas.beginClip(x, 100.2, 40, 200, 8);
                if (parts == 1) {
                    canvas.rectangle(x, 100.2, 40, 200, orange);
                } else {
                    // The parts follow without a gap and fill the clip exactly: 60.4 + 1.5 + 80 +
                    // 58.1 = 200, ending at 300.2. The thin one in the page's colour is the
                    // separator.
                    canvas.rectangle(x, 100.2, 40, 60.4, orange);
                    canvas.rectangle(x, 160.6, 40, 1.5, ReportPDFColors::page);
                    canvas.rectangle(x, 162.1, 40, 80, ReportPDFColors::textPrimary);
                    canvas.rectangle(x, 242.1, 40, 58.1, blue);
                }
                canvas.endClip();
            }
        };
    };
    const auto stacked = draw(1, bars(4));
    const int clips = testing::clipsDrawn(stacked);
    // If the SVG could not be made both counts would be 0 and still equal, so the first must be
    // above zero.
    EXPECT_GT(clips, 0);
    // Four parts need no more clips than one: the clip belongs to the bar and is not set again for
    // each part.
    EXPECT_EQ(clips, testing::clipsDrawn(draw(1, bars(1))));

    const testing::Picture page = testing::firstPage(stacked);
    const auto near = [](std::array<int, 3> pixel, ReportPDFColors::Color color) {
        return std::abs(pixel[0] - std::lround(color.red * 255)) <= 2 &&
               std::abs(pixel[1] - std::lround(color.green * 255)) <= 2 &&
               std::abs(pixel[2] - std::lround(color.blue * 255)) <= 2;
    };
    // The first whole pixel column inside each bar, which start at 100.3 and 160.3. Nineteen
    // further on is near the bar's middle, clear of its rounded sides.
    for (int x : {101, 161}) {
        EXPECT_TRUE(near(page.at(x, 101), ReportPDFColors::page)) << x;  // the corners
        EXPECT_TRUE(near(page.at(x, 299), ReportPDFColors::page)) << x;
        EXPECT_TRUE(near(page.at(x + 19, 130), orange)) << x;
        EXPECT_TRUE(near(page.at(x + 19, 200), ReportPDFColors::textPrimary)) << x;
        EXPECT_TRUE(near(page.at(x + 19, 270), blue)) << x;
    }
}

// Draws the same five pages twice, with the mark held once and with it drawn anew on each page,
// and expects the same pixels. The pages differ in what surrounds the mark, since neighbouring
// shapes may be filled together with it.
TEST_F(DrawingCanvasTest, ShapesRepeatedOnEveryPageAreHeldOnceAndLookAsIfDrawnEachTime) {
    const auto& ink = ReportPDFColors::textPrimary;
    const auto mark = [&](DrawingCanvas& canvas) {
        canvas.ring(500.37, 40.61, 6, 4.5, ink);
        canvas.rectangle(498.1, 31.2, 4.6, 1.7, ink);
        canvas.rectangle(499.2, 32.9, 2.3, 1.5, ink);
        canvas.circle(500.37, 40.61, 1.2, ink);
    };
    const auto pages = [&](bool repeated) {
        return [&, repeated](DrawingCanvas& canvas, int page) {
            // The height grows with the page, from 10.3 to 51.5, so no two pages are the same and
            // a mix-up between them would show.
            canvas.rectangle(42, 50, 100, 10.3 * page, ReportPDFColors::data("#F97316"));
            // On the third page the mark's first shape is filled together with this one.
            if (page == 3) canvas.rectangle(480.2, 20.4, 3, 3, ink);
            if (repeated) {
                // The same key on all pages is what lets the canvas draw the shapes once and refer
                // to them afterwards.
                canvas.repeated("mark", [&] { mark(canvas); });
            } else {
                mark(canvas);
            }
            // Far from the mark, these join one of its fills; on the fourth page a lone one
            // follows it, and on the fifth one touches it.
            if (page == 5) canvas.rectangle(501, 40, 20, 0.75, ink);
            canvas.rectangle(42, 72.75, 511, 0.75, ink);
            if (page != 4) canvas.rectangle(42, 117, 511, 0.75, ink);
        };
    };
    // Counts the PDF's form objects in the raw bytes. A stream's dictionary is not compressed even
    // when its contents are, so a plain search finds them.
    const auto forms = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        int count = 0;
        for (std::size_t at = bytes.find("/Subtype /Form"); at != std::string::npos;
             at = bytes.find("/Subtype /Form", at + 1)) {
            ++count;
        }
        return count;
    };
    const auto once = draw(5, pages(true));
    const auto each = draw(5, pages(false));
    EXPECT_EQ(forms(once), 1);
    // Without repeated there are no forms at all, so the single one above comes from the mark.
    EXPECT_EQ(forms(each), 0);
    for (int page = 1; page <= 5; ++page) {
        // Two resolutions, because a small shift of an edge may round away at one and change
        // pixels at the other.
        for (int dpi : {150, 300}) {
            const testing::Picture drawnOnce = testing::pagePicture(once, page, dpi);
            // Two failed renderings would both be empty and compare equal, so an empty picture has
            // to stop the test.
            ASSERT_FALSE(drawnOnce.rgb.empty());
            // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both pictures,
            // about 26 million bytes each for A4 at 300 dots per inch.
            EXPECT_TRUE(drawnOnce.rgb == testing::pagePicture(each, page, dpi).rgb)
                << "page " << page << " at " << dpi;
        }
    }
}

}  // namespace
}  // namespace quib
