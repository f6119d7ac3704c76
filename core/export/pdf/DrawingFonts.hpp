#pragma once
// The fonts of one document: one font map and one context that serve measuring and drawing
// alike, and a cache of every run of text shaped so far with its glyphs and width, so that a
// text met again (an hour, a project name, "—") is shaped once per document.
//
// Texts are shaped with the two families alone, loaded from their files into a configuration
// of their own so that the page does not depend on the user's font setup. A text with a
// character neither family has is shaped again with the system's configuration, where pango
// falls back to the installed fonts, so a name in another script never comes out as boxes.
//
// A line of the fixed-width family in plain characters (a row's "9:05 AM – 9:17 AM") is put
// together from its words and spaces: the family neither kerns nor joins glyphs across a
// space, so the pieces stand exactly where the whole line would put them, and a month's
// thousands of distinct clock ranges are shaped as a few hundred words.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/pdf/ReportPDFType.hpp"
#include "platform/DrawingLibrary.hpp"

namespace quib {

class DrawingFonts {
public:
    // The glyphs of a run set in one face, x from the run's left edge and y from its baseline,
    // with the characters they stand for: `text` is cut into `clusters` in the glyphs' order,
    // each cluster the UTF-8 bytes of the characters its glyphs draw, so the PDF can say which
    // characters a glyph stands for where the font's character map cannot (contextual forms,
    // ligatures). The text of characters no glyph draws (no font has them) joins a neighbouring
    // cluster, so they can still be copied.
    struct Glyphs {
        cairo_scaled_font_t* face = nullptr;
        // Where the face came among the faces this document met, in the order met: an order
        // of faces that does not hang on where they lie in memory.
        int faceOrder = 0;
        std::vector<cairo_glyph_t> glyphs;
        std::string text;
        std::vector<cairo_text_cluster_t> clusters;
    };
    struct Run {
        double width = 0;
        std::vector<Glyphs> pieces;
    };

    explicit DrawingFonts(const DrawingLibrary& library);
    DrawingFonts(const DrawingFonts&) = delete;
    DrawingFonts& operator=(const DrawingFonts&) = delete;
    ~DrawingFonts();

    // False when no font map could be made; nothing can be measured or drawn then.
    bool ready() const { return primary_.context != nullptr; }

    // The text shaped on one line in the font, letters spaced apart by `tracking` points.
    const Run& run(std::string_view text, const ReportPDFType::Font& font, double tracking = 0);
    double width(std::string_view text, const ReportPDFType::Font& font, double tracking = 0) {
        return run(text, font, tracking).width;
    }
    // The font's ascent and descent in points, both positive.
    double ascent(const ReportPDFType::Font& font);
    double descent(const ReportPDFType::Font& font);

    // The font files of the two families, in the order regular, medium, semibold.
    static const std::vector<std::string>& uiFiles();
    static const std::vector<std::string>& monoFiles();
    // The families' names as their files give them.
    static constexpr const char* uiFamily = "Inter";
    static constexpr const char* monoFamily = "JetBrains Mono";

private:
    struct Map {
        PangoFontMap* map = nullptr;
        PangoContext* context = nullptr;
    };

    Map makeMap(FcConfig* config) const;
    void release(Map& map) const;
    PangoFontDescription* description(const ReportPDFType::Font& font);
    // The run of a line of fixed-width figures put together from its words and spaces, each
    // shaped once; none when the text is not such a line.
    std::optional<Run> composed(std::string_view text, const ReportPDFType::Font& font);
    Run shape(PangoContext* context, std::string_view text, const ReportPDFType::Font& font,
              double tracking, bool& complete);
    // Whether the text is valid UTF-8 of characters that lay out left to right on one line.
    static bool oneDirection(std::string_view text);
    // The run of such a text, shaped without a layout.
    Run shapeItems(PangoContext* context, std::string_view text, const ReportPDFType::Font& font,
                   bool& complete);
    // Adds a shaped run of one item to the text's run; x is the pen's position in pango units.
    void addGlyphs(Run& shaped, std::string_view text, bool valid, const PangoItem& item,
                   const PangoGlyphString& glyphs, int& x, std::string& waiting);

    // Runs are looked up far more often than they are shaped: by a key written into one
    // buffer and hashed, so that a lookup allocates nothing.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };

    const DrawingLibrary& library_;
    Map primary_;
    Map fallback_;  // made the first time a text needs it
    bool primaryIsSystem_ = false;
    std::unordered_map<std::string, Run, KeyHash, std::equal_to<>> runs_;
    std::string key_;  // the key of the latest lookup
    std::map<cairo_scaled_font_t*, int> faceOrders_;
    std::map<std::string, PangoFontDescription*, std::less<>> descriptions_;
};

}  // namespace quib
