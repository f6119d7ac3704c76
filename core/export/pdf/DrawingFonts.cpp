#include "export/pdf/DrawingFonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace quib {
namespace {

// The configurations outlive every document: loading one reads and parses its font files,
// which would otherwise be paid again for each PDF a process draws.
struct Configurations {
    FcConfig* families = nullptr;  // the two families alone; none when a file is missing
    FcConfig* system = nullptr;    // the system's fonts with the two families added
};

bool addFiles(const DrawingLibrary& library, FcConfig* config) {
    bool all = true;
    for (const auto* files : {&DrawingFonts::uiFiles(), &DrawingFonts::monoFiles()}) {
        for (const std::string& file : *files) {
            const auto* name = reinterpret_cast<const FcChar8*>(file.c_str());
            all = library.FcConfigAppFontAddFile(config, name) == FcTrue && all;
        }
    }
    return all;
}

Configurations& configurations(const DrawingLibrary& library, bool withSystem) {
    static Configurations made;
    static std::once_flag familiesOnce;
    static std::once_flag systemOnce;
    std::call_once(familiesOnce, [&] {
        FcConfig* config = library.FcConfigCreate();
        if (config != nullptr && !addFiles(library, config)) {
            library.FcConfigDestroy(config);
            config = nullptr;
        }
        made.families = config;
    });
    if (withSystem || made.families == nullptr) {
        std::call_once(systemOnce, [&] {
            FcConfig* config = library.FcInitLoadConfigAndFonts();
            if (config != nullptr) addFiles(library, config);
            made.system = config;
        });
    }
    return made;
}

constexpr std::string_view replacement = "\uFFFD";

// Adds characters to the last cluster of the piece.
void join(DrawingFonts::Glyphs& piece, std::string_view characters) {
    piece.text.append(characters);
    piece.clusters.back().num_bytes += static_cast<int>(characters.size());
}

// Letters set apart are judged by a text extractor from the gaps between them: a kerning pair
// that widens one gap beyond the spacing (Inter's "LA" in "BILLABLE") reads as a space, and the
// label extracts as two words. Each word of such a run is made one cluster, so the PDF carries
// the word's characters for its glyphs together and an extractor takes them whole; the glyphs
// stay where they were, and a space keeps a cluster of its own between words.
void clusterByWord(DrawingFonts::Glyphs& piece) {
    std::vector<cairo_text_cluster_t> merged;
    std::size_t at = 0;
    bool inWord = false;
    for (const cairo_text_cluster_t& cluster : piece.clusters) {
        const auto bytes = static_cast<std::size_t>(cluster.num_bytes);
        const std::string_view characters = std::string_view(piece.text).substr(at, bytes);
        at += bytes;
        const bool blank = characters.find_first_not_of(" \t") == std::string_view::npos;
        if (!blank && inWord) {
            merged.back().num_bytes += cluster.num_bytes;
            merged.back().num_glyphs += cluster.num_glyphs;
            continue;
        }
        merged.push_back(cluster);
        inWord = !blank;
    }
    piece.clusters = std::move(merged);
}

void writeKey(std::string& into, std::string_view text, const ReportPDFType::Font& font,
              double tracking) {
    into.clear();
    into.push_back(static_cast<char>(font.family));
    into.push_back(static_cast<char>(static_cast<int>(font.weight) / 100));
    char numbers[sizeof(double) * 2];
    std::memcpy(numbers, &font.points, sizeof(double));
    std::memcpy(numbers + sizeof(double), &tracking, sizeof(double));
    into.append(numbers, sizeof numbers);
    into.append(text);
}

std::string key(std::string_view text, const ReportPDFType::Font& font, double tracking) {
    std::string result;
    writeKey(result, text, font, tracking);
    return result;
}

}  // namespace

const std::vector<std::string>& DrawingFonts::uiFiles() {
    static const std::vector<std::string> files = {
        "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
        "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
        "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    };
    return files;
}

const std::vector<std::string>& DrawingFonts::monoFiles() {
    static const std::vector<std::string> files = {
        "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
        "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf",
        "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-SemiBold.ttf",
    };
    return files;
}

DrawingFonts::DrawingFonts(const DrawingLibrary& library) : library_(library) {
    Configurations& made = configurations(library_, false);
    primaryIsSystem_ = made.families == nullptr;
    primary_ = makeMap(primaryIsSystem_ ? made.system : made.families);
}

DrawingFonts::~DrawingFonts() {
    for (auto& [text, run] : runs_) {
        for (Glyphs& piece : run.pieces) library_.cairo_scaled_font_destroy(piece.face);
    }
    for (auto& [name, found] : descriptions_) library_.pango_font_description_free(found);
    release(fallback_);
    release(primary_);
}

DrawingFonts::Map DrawingFonts::makeMap(FcConfig* config) const {
    Map made;
    if (config == nullptr) return made;
    made.map = library_.pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (made.map == nullptr) return made;
    library_.pango_fc_font_map_set_config(reinterpret_cast<PangoFcFontMap*>(made.map), config);
    // A PDF's user unit is the point; pango's default of 96 per inch would set every text a
    // third too large.
    library_.pango_cairo_font_map_set_resolution(reinterpret_cast<PangoCairoFontMap*>(made.map),
                                                 72.0);
    made.context = library_.pango_font_map_create_context(made.map);
    if (made.context == nullptr) return made;
    library_.pango_cairo_context_set_resolution(made.context, 72.0);
    // Unhinted metrics and unrounded positions: the width measured is the width drawn, at any
    // size.
    cairo_font_options_t* options = library_.cairo_font_options_create();
    library_.cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    library_.cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    library_.pango_cairo_context_set_font_options(made.context, options);
    library_.cairo_font_options_destroy(options);
    library_.pango_context_set_round_glyph_positions(made.context, FALSE);
    return made;
}

void DrawingFonts::release(Map& map) const {
    if (map.context != nullptr) library_.g_object_unref(map.context);
    if (map.map != nullptr) library_.g_object_unref(map.map);
    map = {};
}

PangoFontDescription* DrawingFonts::description(const ReportPDFType::Font& font) {
    const std::string name = key({}, font, 0);
    if (auto found = descriptions_.find(name); found != descriptions_.end()) return found->second;
    PangoFontDescription* made = library_.pango_font_description_new();
    library_.pango_font_description_set_family_static(
        made, font.family == ReportPDFType::Family::ui ? uiFamily : monoFamily);
    library_.pango_font_description_set_weight(made, static_cast<PangoWeight>(font.weight));
    library_.pango_font_description_set_absolute_size(made, font.points * PANGO_SCALE);
    descriptions_.emplace(name, made);
    return made;
}

const DrawingFonts::Run& DrawingFonts::run(std::string_view text, const ReportPDFType::Font& font,
                                           double tracking) {
    writeKey(key_, text, font, tracking);
    if (auto found = runs_.find(std::string_view(key_)); found != runs_.end()) {
        return found->second;
    }
    static const Run none;
    if (!ready()) return none;
    // Composing a run looks up its words, which writes over the key.
    std::string name = key_;
    if (std::optional<Run> made = tracking == 0 ? composed(text, font) : std::nullopt) {
        return runs_.emplace(std::move(name), std::move(*made)).first->second;
    }
    bool complete = true;
    Run shaped = shape(primary_.context, text, font, tracking, complete);
    if (!complete && !primaryIsSystem_) {
        if (fallback_.context == nullptr) {
            fallback_ = makeMap(configurations(library_, true).system);
        }
        if (fallback_.context != nullptr) {
            for (Glyphs& piece : shaped.pieces) library_.cairo_scaled_font_destroy(piece.face);
            shaped = shape(fallback_.context, text, font, tracking, complete);
        }
    }
    return runs_.emplace(std::move(name), std::move(shaped)).first->second;
}

std::optional<DrawingFonts::Run> DrawingFonts::composed(std::string_view text,
                                                        const ReportPDFType::Font& font) {
    // Only the family's own files are known to keep their words apart: a stand-in from the
    // system's fonts may kern or join across a space.
    if (primaryIsSystem_ || font.family != ReportPDFType::Family::mono || text.size() < 2) {
        return std::nullopt;
    }
    // Printable ASCII and the en dash of a range: characters of one script and one direction
    // that the family has, with no space at either end (a space alone is shaped whole).
    bool spaced = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ') {
            spaced = true;
        } else if (c == 0xE2 && text.substr(i, 3) == "\u2013") {
            i += 2;
        } else if (c < 0x21 || c > 0x7E) {
            return std::nullopt;
        }
    }
    if (!spaced || text.front() == ' ' || text.back() == ' ') return std::nullopt;
    Run made;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text[start] == ' ' ? start + 1 : text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const Run& part = run(text.substr(start, end - start), font);
        if (part.pieces.empty()) {
            for (Glyphs& piece : made.pieces) library_.cairo_scaled_font_destroy(piece.face);
            return std::nullopt;
        }
        for (const Glyphs& piece : part.pieces) {
            if (made.pieces.empty() || made.pieces.back().face != piece.face) {
                made.pieces.push_back({library_.cairo_scaled_font_reference(piece.face),
                                       piece.faceOrder,
                                       {},
                                       {},
                                       {}});
            }
            Glyphs& into = made.pieces.back();
            for (const cairo_glyph_t& glyph : piece.glyphs) {
                into.glyphs.push_back({glyph.index, glyph.x + made.width, glyph.y});
            }
            into.text.append(piece.text);
            into.clusters.insert(into.clusters.end(), piece.clusters.begin(), piece.clusters.end());
        }
        made.width += part.width;
        start = end;
    }
    return made;
}

bool DrawingFonts::oneDirection(std::string_view text) {
    // Printable ASCII, and the Latin-1 signs and letters, general punctuation (dashes, quotes,
    // the ellipsis) and currency signs that names and amounts use: none of them is a control,
    // a line or paragraph break, a soft hyphen or of a right-to-left script.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c <= 0x7E) {
            ++i;
            continue;
        }
        if (c == 0xC2 || c == 0xC3) {
            if (i + 1 >= text.size()) return false;
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next < 0x80 || next > 0xBF || (c == 0xC2 && (next < 0xA0 || next == 0xAD))) {
                return false;
            }
            i += 2;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size()) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if (third < 0x80 || third > 0xBF) return false;
            // U+2010 to U+2027 and U+20A0 to U+20BF.
            const bool punctuation = second == 0x80 && third >= 0x90 && third <= 0xA7;
            const bool currency = second == 0x82 && third >= 0xA0 && third <= 0xBF;
            if (!punctuation && !currency) return false;
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

void DrawingFonts::addGlyphs(Run& shaped, std::string_view text, bool valid, const PangoItem& item,
                             const PangoGlyphString& glyphs, int& x, std::string& waiting) {
    cairo_scaled_font_t* face = library_.pango_cairo_font_get_scaled_font(
        reinterpret_cast<PangoCairoFont*>(item.analysis.font));
    Glyphs piece;
    // Glyphs come left to right; in right-to-left text their clusters run backward through
    // the text, each ending where the one to its left starts.
    const bool backward = (item.analysis.level % 2) == 1;
    const int length = item.length;
    for (int i = 0; i < glyphs.num_glyphs;) {
        const int start = std::clamp(glyphs.log_clusters[i], 0, length);
        const int first = i;
        int drawnCount = 0;
        for (; i < glyphs.num_glyphs && glyphs.log_clusters[i] == glyphs.log_clusters[first]; ++i) {
            const PangoGlyphInfo& info = glyphs.glyphs[i];
            const bool drawn =
                info.glyph != PANGO_GLYPH_EMPTY && (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
            if (drawn) {
                piece.glyphs.push_back(
                    {info.glyph, static_cast<double>(x + info.geometry.x_offset) / PANGO_SCALE,
                     static_cast<double>(info.geometry.y_offset) / PANGO_SCALE});
                ++drawnCount;
            }
            x += info.geometry.width;
        }
        int end = length;
        if (!backward && i < glyphs.num_glyphs) end = glyphs.log_clusters[i];
        if (backward && first > 0) end = glyphs.log_clusters[first - 1];
        end = std::clamp(end, start, length);
        std::string_view characters = text.substr(static_cast<std::size_t>(item.offset + start),
                                                  static_cast<std::size_t>(end - start));
        if (!valid &&
            library_.g_utf8_validate(characters.data(), static_cast<gssize>(characters.size()),
                                     nullptr) == FALSE) {
            characters = replacement;
        }
        if (drawnCount > 0) {
            piece.text.append(waiting);
            piece.text.append(characters);
            piece.clusters.push_back(
                {static_cast<int>(waiting.size() + characters.size()), drawnCount});
            waiting.clear();
        } else if (!piece.clusters.empty()) {
            join(piece, characters);
        } else if (!shaped.pieces.empty()) {
            join(shaped.pieces.back(), characters);
        } else {
            waiting.append(characters);
        }
    }
    if (face != nullptr && !piece.glyphs.empty()) {
        piece.face = library_.cairo_scaled_font_reference(face);
        piece.faceOrder =
            faceOrders_.emplace(face, static_cast<int>(faceOrders_.size())).first->second;
        shaped.pieces.push_back(std::move(piece));
    } else if (!piece.text.empty()) {
        // Glyphs with no face to draw them in: their characters go with the next ones drawn,
        // or the last.
        if (shaped.pieces.empty()) {
            waiting.insert(0, piece.text);
        } else {
            join(shaped.pieces.back(), piece.text);
        }
    }
}

DrawingFonts::Run DrawingFonts::shapeItems(PangoContext* context, std::string_view text,
                                           const ReportPDFType::Font& font, bool& complete) {
    // What a layout of one unwrapped left-to-right line does, without the line breaking and
    // the extents it works out besides: the text split into runs of one font by the same
    // attributes, each run shaped alone, the line as wide as its glyphs' advances.
    Run shaped;
    PangoAttrList* attributes = library_.pango_attr_list_new();
    library_.pango_attr_list_insert(attributes,
                                    library_.pango_attr_font_desc_new(description(font)));
    GList* items = library_.pango_itemize(context, text.data(), 0, static_cast<int>(text.size()),
                                          attributes, nullptr);
    library_.pango_attr_list_unref(attributes);
    complete = true;
    std::string waiting;
    int x = 0;
    PangoGlyphString* glyphs = library_.pango_glyph_string_new();
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* pangoItem = static_cast<PangoItem*>(item->data);
        library_.pango_shape_item(pangoItem, text.data(), static_cast<int>(text.size()), nullptr,
                                  glyphs, PANGO_SHAPE_NONE);
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            if ((glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) complete = false;
        }
        addGlyphs(shaped, text, true, *pangoItem, *glyphs, x, waiting);
        library_.pango_item_free(pangoItem);
    }
    library_.pango_glyph_string_free(glyphs);
    library_.g_list_free(items);
    shaped.width = static_cast<double>(x) / PANGO_SCALE;
    return shaped;
}

DrawingFonts::Run DrawingFonts::shape(PangoContext* context, std::string_view text,
                                      const ReportPDFType::Font& font, double tracking,
                                      bool& complete) {
    if (tracking == 0 && !text.empty() && oneDirection(text)) {
        return shapeItems(context, text, font, complete);
    }
    Run shaped;
    PangoLayout* layout = library_.pango_layout_new(context);
    library_.pango_layout_set_font_description(layout, description(font));
    if (tracking != 0) {
        PangoAttrList* attributes = library_.pango_attr_list_new();
        library_.pango_attr_list_insert(attributes,
                                        library_.pango_attr_letter_spacing_new(
                                            static_cast<int>(std::lround(tracking * PANGO_SCALE))));
        library_.pango_layout_set_attributes(layout, attributes);
        library_.pango_attr_list_unref(attributes);
    }
    library_.pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    complete = library_.pango_layout_get_unknown_glyphs_count(layout) == 0;

    PangoLayoutLine* line = library_.pango_layout_get_line_readonly(layout, 0);
    if (line != nullptr) {
        PangoRectangle logical{};
        library_.pango_layout_line_get_extents(line, nullptr, &logical);
        shaped.width = static_cast<double>(logical.width) / PANGO_SCALE;
        // Bytes pango could not read stay as they are in its copy of the text, where the PDF's
        // text would be refused whole: such clusters stand as the replacement character.
        const bool valid = library_.g_utf8_validate(text.data(), static_cast<gssize>(text.size()),
                                                    nullptr) != FALSE;
        std::string waiting;  // characters drawn by no glyph before the run's first glyph
        int x = 0;
        for (GSList* item = line->runs; item != nullptr; item = item->next) {
            const auto* glyphItem = static_cast<const PangoGlyphItem*>(item->data);
            addGlyphs(shaped, text, valid, *glyphItem->item, *glyphItem->glyphs, x, waiting);
        }
        if (tracking != 0) {
            for (Glyphs& piece : shaped.pieces) clusterByWord(piece);
        }
    }
    library_.g_object_unref(layout);
    return shaped;
}

double DrawingFonts::ascent(const ReportPDFType::Font& font) {
    if (!ready()) return 0;
    PangoFontMetrics* metrics =
        library_.pango_context_get_metrics(primary_.context, description(font), nullptr);
    const double value = static_cast<double>(library_.pango_font_metrics_get_ascent(metrics));
    library_.pango_font_metrics_unref(metrics);
    return value / PANGO_SCALE;
}

double DrawingFonts::descent(const ReportPDFType::Font& font) {
    if (!ready()) return 0;
    PangoFontMetrics* metrics =
        library_.pango_context_get_metrics(primary_.context, description(font), nullptr);
    const double value = static_cast<double>(library_.pango_font_metrics_get_descent(metrics));
    library_.pango_font_metrics_unref(metrics);
    return value / PANGO_SCALE;
}

}  // namespace quib
