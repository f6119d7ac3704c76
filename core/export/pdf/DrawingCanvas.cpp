/*
 * Draws pages into a PDF held in memory, through cairo functions reached by way of a
 * DrawingLibrary. Shapes and text are not drawn at once: shapes gather in runs of one colour that
 * become fills, and glyphs gather by face and colour. Flushing writes the fills, and the end of
 * the page writes the text over them. Clips and images flush the shapes first, so that the
 * painting order holds. A page is beginPage, drawing calls, endPage; finish comes once at the end.
 * A failure sets a lasting flag that turns later drawing calls into nothing and makes finish
 * return no bytes.
 */
#include "export/pdf/DrawingCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace quib {
namespace {

constexpr std::string_view ellipsis = "\u2026";

// Called by cairo whenever it has output ready, with the string given at creation as the closure.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The part of a PNG not yet read. It is only a view, so the bytes must outlive the decoding.
struct Reading {
    std::string_view bytes;
};

// Cairo asks for an exact number of bytes, so having fewer left is an error and not a short read.
// A PNG cut off in the middle ends here.
cairo_status_t readFrom(void* closure, unsigned char* data, unsigned int length) {
    auto* reading = static_cast<Reading*>(closure);
    if (reading->bytes.size() < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reading->bytes.data(), length);
    reading->bytes.remove_prefix(length);
    return CAIRO_STATUS_SUCCESS;
}

// The byte offsets where a character of the UTF-8 text starts, and its end.
std::vector<std::size_t> characterEnds(std::string_view text) {
    // A byte of the form 10xxxxxx continues a character, so any other byte marks the end of the
    // one before. For "aé", the bytes 61 C3 A9, the result is 1 and 3: entry k-1 is the length in
    // bytes of the first k characters. Empty text gives no entries.
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ends.push_back(i);
        }
    }
    return ends;
}

}  // namespace

DrawingCanvas::DrawingCanvas(const DrawingLibrary& library, const std::string& title,
                             const std::optional<std::string>& creator)
    : library_(library) {
    // The surface keeps the address of bytes_ and writes there as it goes, so the canvas must stay
    // at one place in memory while the surface lives.
    surface_ =
        library_.cairo_pdf_surface_create_for_stream(appendTo, &bytes_, pageWidth, pageHeight);
    if (library_.cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        failed_ = true;
        // Leaves the drawing context and the fonts unset, which is why the drawing methods test
        // the failure flag before they touch either.
        return;
    }
    library_.cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    if (creator) {
        library_.cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR,
                                                creator->c_str());
    }
    cairo_ = library_.cairo_create(surface_);
    if (library_.cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) failed_ = true;
    fonts_ = std::make_unique<DrawingFonts>(library_);
    if (!fonts_->ready()) failed_ = true;
}

DrawingCanvas::~DrawingCanvas() {
    // The recordings and the decoded images belong to the canvas and are released here. An image
    // that could not be decoded is kept as null, hence the test in the next loop.
    for (auto& [key, repeat] : repeats_) library_.cairo_surface_destroy(repeat.recording);
    for (auto& [bytes, image] : images_) {
        if (image != nullptr) library_.cairo_surface_destroy(image);
    }
    // Both pointers are null after finish, which has released them already, and the context is
    // also null when the surface could not be made.
    if (cairo_ != nullptr) library_.cairo_destroy(cairo_);
    if (surface_ != nullptr) library_.cairo_surface_destroy(surface_);
    fonts_.reset();
}

bool DrawingCanvas::ok() const {
    // The flag is tested first because the context may be null once it is set, after a failed
    // construction or after finish.
    return !failed_ && library_.cairo_status(cairo_) == CAIRO_STATUS_SUCCESS &&
           library_.cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
}

void DrawingCanvas::beginPage() {
    top_ = 0;
    fills_.clear();
    run_ = {};
    glyphs_.clear();
    // Shapes refer to this list by index, and those indexes hold for one page. The recordings
    // themselves stay in repeats_ and serve later pages too.
    pageRepeats_.clear();
}

void DrawingCanvas::endPage() {
    if (failed_) return;
    // Shapes go out before the glyphs, so text lies over the shapes and images of the page,
    // whatever the order of the calls was.
    flushShapes();
    for (auto& [key, shown] : glyphs_) {
        const auto& [order, red, green, blue, alpha] = key;
        library_.cairo_set_scaled_font(cairo_, shown.face);
        library_.cairo_set_source_rgba(cairo_, red, green, blue, alpha);
        // The text and its clusters tell cairo which bytes each glyph stands for, so that the
        // words can be selected and searched in the PDF. One call covers the collected text of a
        // face and colour.
        library_.cairo_show_text_glyphs(
            cairo_, shown.text.data(), static_cast<int>(shown.text.size()), shown.glyphs.data(),
            static_cast<int>(shown.glyphs.size()), shown.clusters.data(),
            static_cast<int>(shown.clusters.size()), cairo_text_cluster_flags_t{});
    }
    glyphs_.clear();
    library_.cairo_show_page(cairo_);
}

// Gives the document's bytes once; a second call finds the failure flag set and returns nothing.
std::optional<std::string> DrawingCanvas::finish() {
    if (failed_ || !ok()) return std::nullopt;
    library_.cairo_destroy(cairo_);
    cairo_ = nullptr;
    // Finishing writes the rest of the document through appendTo, so the bytes are complete only
    // after it. The status has to be read before the surface is released.
    library_.cairo_surface_finish(surface_);
    const bool done = library_.cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    library_.cairo_surface_destroy(surface_);
    surface_ = nullptr;
    failed_ = true;  // nothing more can be drawn
    if (!done) return std::nullopt;
    return std::move(bytes_);
}

// Collects the glyphs for endPage and returns the width of the text. The x value is the left edge,
// the right edge or the middle, depending on the anchor: at x 200 a text 50 wide starts at 200,
// 150 or 175.
double DrawingCanvas::text(std::string_view text, const Font& font, const Color& color, double x,
                           double baseline, Anchor anchor, double tracking) {
    if (failed_) return 0;
    const DrawingFonts::Run& run = fonts_->run(text, font, tracking);
    double left = x;
    if (anchor == Anchor::trailing) left = x - run.width;
    if (anchor == Anchor::center) left = x - run.width / 2;
    const double y = top_ + baseline;
    // One text can need several faces, and each piece joins the collection of its own face and
    // colour. Glyphs, bytes and clusters must be added together, since the clusters count along
    // the other two.
    for (const DrawingFonts::Glyphs& piece : run.pieces) {
        Shown& into = glyphs_[{piece.faceOrder, color.red, color.green, color.blue, color.alpha}];
        into.face = piece.face;
        for (const cairo_glyph_t& glyph : piece.glyphs) {
            into.glyphs.push_back({glyph.index, glyph.x + left, glyph.y + y});
        }
        into.text.append(piece.text);
        into.clusters.insert(into.clusters.end(), piece.clusters.begin(), piece.clusters.end());
    }
    return run.width;
}

// Tries three steps in turn: the text as it is, the text in a smaller size, and the text cut short
// at the smallest size. The returned font must be used for drawing, as the width was measured with
// it.
std::pair<std::string, DrawingCanvas::Font> DrawingCanvas::fitted(std::string_view text,
                                                                  const Font& font, double width,
                                                                  double minimumScale,
                                                                  double tracking) {
    const double natural = fonts_->width(text, font, tracking);
    if (natural <= width) return {std::string(text), font};
    Font drawn = font;
    if (minimumScale < 1.0) {
        // A text 120 wide in a room of 100 asks for a scale of 0.83. With a minimum of 0.8 that is
        // used; at 200 wide it would need 0.5, so 0.8 is tried instead and the text is then cut.
        // The new size is measured again because the tracking is passed on unchanged.
        const double scale = std::max(minimumScale, width / natural);
        drawn.points = font.points * scale;
        if (fonts_->width(text, drawn, tracking) <= width) return {std::string(text), drawn};
        drawn.points = font.points * minimumScale;
    }
    // The longest start of the text that fits with the ellipsis after it.
    const std::vector<std::size_t> ends = characterEnds(text);
    // Searches for the largest number of characters that fits. Zero is the starting point and is
    // not measured, so the ellipsis alone is returned even where it is wider than the room.
    std::size_t low = 0;
    std::size_t high = ends.size();
    auto fits = [&](std::size_t count) {
        if (count == 0) return true;
        std::string cut(text.substr(0, ends[count - 1]));
        cut.append(ellipsis);
        return fonts_->width(cut, drawn, tracking) <= width;
    };
    while (low < high) {
        // Rounded up so that the range shrinks each time: with low 0 and high 1 the middle is 1,
        // whereas rounding down would give 0 and repeat without end.
        const std::size_t middle = (low + high + 1) / 2;
        if (fits(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // Cuts at the end of a whole character, so no UTF-8 sequence is split. Spaces at the cut are
    // dropped, which turns "Client work" cut after "Client " into "Client…".
    std::string cut(text.substr(0, low == 0 ? 0 : ends[low - 1]));
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    cut.append(ellipsis);
    return {cut, drawn};
}

// Returns the width drawn, which may be less than the room given, or 0 when nothing is drawn. The
// anchor applies to x itself, so for trailing text x is the right edge of the room.
double DrawingCanvas::boxedText(std::string_view text, const Font& font, const Color& color,
                                double x, double baseline, double width, Anchor anchor,
                                double minimumScale, double tracking) {
    if (failed_ || width <= 0) return 0;
    auto [cut, drawn] = fitted(text, font, width, minimumScale, tracking);
    return this->text(cut, drawn, color, x, baseline, anchor, tracking);
}

// The first text has priority and the second gets what is left. In a width of 100, a first text of
// 60 and a gap of 5 leave 35; a first text of 97 leaves nothing, and the second is not drawn.
void DrawingCanvas::boxedPair(std::string_view first, const Font& firstFont,
                              const Color& firstColor, std::string_view second,
                              const Font& secondFont, const Color& secondColor, double gap,
                              double x, double baseline, double width) {
    if (failed_ || width <= 0) return;
    const double firstWidth = fonts_->width(first, firstFont);
    if (firstWidth >= width) {
        boxedText(first, firstFont, firstColor, x, baseline, width);
        return;
    }
    text(first, firstFont, firstColor, x, baseline);
    if (second.empty()) return;
    const double room = width - firstWidth - gap;
    if (room > 0) boxedText(second, secondFont, secondColor, x + firstWidth + gap, baseline, room);
}

// Boxes that share only an edge count as meeting, because the comparisons include equality.
bool DrawingCanvas::Box::meets(const Box& other) const {
    return left <= other.right && other.left <= right && top <= other.bottom && other.top <= bottom;
}

void DrawingCanvas::place(const Color& color, Shape shape, const Box& box, bool own) {
    // The index of the repeated drawing being placed, or -1 outside one; repeatAt recognises the
    // drawing by it later.
    shape.repeat = repeating_;
    // A run holds one colour, so a change of colour ends it.
    if (!run_.shapes.empty() && run_.color != color) settleRun();
    // The bounds start as the first shape's box. Starting from zeros would stretch them to the
    // page's corner and make runs seem to meet things far away.
    if (run_.shapes.empty()) run_ = {color, {}, {}, box, false};
    run_.shapes.push_back(std::move(shape));
    run_.boxes.push_back(box);
    run_.bounds = {std::min(run_.bounds.left, box.left), std::min(run_.bounds.top, box.top),
                   std::max(run_.bounds.right, box.right),
                   std::max(run_.bounds.bottom, box.bottom)};
    if (own) {
        run_.closed = true;
        settleRun();
    }
}

// Moves the current run into an earlier fill of its colour where that changes nothing visible, and
// otherwise adds it as a new fill. Fewer fills make a smaller document.
void DrawingCanvas::settleRun() {
    if (run_.shapes.empty()) return;
    constexpr double near = shapeReach;
    const auto meets = [&](const Fill& fill) {
        // The bounds of the whole run are compared first, which spares the comparison of each pair
        // of boxes for fills that are far away.
        const Box reach{run_.bounds.left - near, run_.bounds.top - near, run_.bounds.right + near,
                        run_.bounds.bottom + near};
        if (!fill.bounds.meets(reach)) return false;
        for (const Box& box : run_.boxes) {
            const Box around{box.left - near, box.top - near, box.right + near, box.bottom + near};
            for (const Box& placed : fill.boxes) {
                if (placed.meets(around)) return true;
            }
        }
        return false;
    };
    // A lone rectangle is written as one, which viewers draw a little apart from the same
    // rectangle in a longer path.
    const auto loneRectangle = [](const Fill& fill) {
        return fill.shapes.size() == 1 && fill.shapes[0].kind == Shape::Kind::rectangle;
    };
    if (!run_.closed && !loneRectangle(run_)) {
        // Walks back from the newest fill. Joining an earlier fill means being painted before the
        // ones in between, so the walk stops at the first fill the run comes near. With red, blue
        // and then a red run, the run joins the first red only if it is clear of the blue.
        for (std::size_t i = fills_.size(); i-- > 0;) {
            Fill& fill = fills_[i];
            if (fill.color == run_.color && !fill.closed && !loneRectangle(fill)) {
                // Even the same colour must be clear of the run: in one path, an overlap of a
                // translucent colour would be painted once instead of twice.
                if (meets(fill)) break;
                for (std::size_t k = 0; k < run_.shapes.size(); ++k) {
                    // Shapes and boxes are added in step, as repeatAt uses one index for both
                    // lists.
                    fill.shapes.push_back(std::move(run_.shapes[k]));
                    fill.boxes.push_back(run_.boxes[k]);
                }
                fill.bounds = {std::min(fill.bounds.left, run_.bounds.left),
                               std::min(fill.bounds.top, run_.bounds.top),
                               std::max(fill.bounds.right, run_.bounds.right),
                               std::max(fill.bounds.bottom, run_.bounds.bottom)};
                run_ = {};
                return;
            }
            if (meets(fill)) break;
        }
    }
    fills_.push_back(std::move(run_));
    run_ = {};
}

// How many fills from `fill` on hold a repeated drawing, each starting with its shapes just as
// it was recorded; none unless every shape of the drawing is in them. Shapes placed later may
// have joined them, or the drawing's last run: those are filled on their own after the
// drawing, which shows nowhere as long as they come near none of its shapes and are not a lone
// rectangle or polygon (viewers draw one a little apart from the same shape in a longer path).
std::size_t DrawingCanvas::repeatAt(std::size_t fill) const {
    // The first shape decides which drawing is looked for. A result of 0 only means that the fills
    // are written shape by shape as usual.
    const int id = fills_[fill].shapes.front().repeat;
    if (id < 0) return 0;
    const std::vector<std::size_t>& sizes = pageRepeats_[static_cast<std::size_t>(id)]->fillSizes;
    // No sizes means that the drawing placed no shapes, and too few fills left means that part of
    // it went into other fills.
    if (sizes.empty() || fill + sizes.size() > fills_.size()) return 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::vector<Shape>& shapes = fills_[fill + k].shapes;
        if (shapes.size() < sizes[k]) return 0;
        // The leading shapes must carry this drawing's index and the rest must belong to no
        // repeated drawing. With a recorded size of 3, a fill of 5 shapes passes if its last two
        // are marked -1.
        for (std::size_t j = 0; j < shapes.size(); ++j) {
            if (shapes[j].repeat != (j < sizes[k] ? id : -1)) return 0;
        }
        // A single extra shape would be filled alone, and only a circle is accepted for that.
        if (shapes.size() == sizes[k] + 1 && shapes.back().kind != Shape::Kind::circle) return 0;
    }
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const Fill& joined = fills_[fill + k];
        for (std::size_t j = sizes[k]; j < joined.boxes.size(); ++j) {
            // An extra shape is painted after the whole recording, so it is compared with the
            // drawing's shapes in each of its fills and not just the one it joined.
            const Box& box = joined.boxes[j];
            const Box around{box.left - shapeReach, box.top - shapeReach, box.right + shapeReach,
                             box.bottom + shapeReach};
            for (std::size_t m = 0; m < sizes.size(); ++m) {
                const Fill& own = fills_[fill + m];
                for (std::size_t n = 0; n < sizes[m]; ++n) {
                    if (own.boxes[n].meets(around)) return 0;
                }
            }
        }
    }
    return sizes.size();
}

void DrawingCanvas::flushShapes() {
    // The last run is still open at this point and would be missing from the output without this.
    settleRun();
    for (std::size_t i = 0; i < fills_.size(); ++i) {
        if (const std::size_t count = repeatAt(i); count > 0) {
            const Repeat& repeat =
                *pageRepeats_[static_cast<std::size_t>(fills_[i].shapes[0].repeat)];
            // The recording holds page coordinates, so its origin is the page's origin.
            library_.cairo_set_source_surface(cairo_, repeat.recording, 0, 0);
            library_.cairo_paint(cairo_);
            for (std::size_t k = 0; k < count; ++k) {
                const Fill& joined = fills_[i + k];
                // Nothing joined this fill, so the recording has painted it completely.
                if (joined.shapes.size() == repeat.fillSizes[k]) continue;
                library_.cairo_set_source_rgba(cairo_, joined.color.red, joined.color.green,
                                               joined.color.blue, joined.color.alpha);
                for (std::size_t j = repeat.fillSizes[k]; j < joined.shapes.size(); ++j) {
                    path(joined.shapes[j]);
                }
                library_.cairo_fill(cairo_);
            }
            // The loop adds the last step itself: a drawing of 3 fills found at 4 moves on to 6,
            // and the next round looks at 7.
            i += count - 1;
            continue;
        }
        const Fill& fill = fills_[i];
        library_.cairo_set_source_rgba(cairo_, fill.color.red, fill.color.green, fill.color.blue,
                                       fill.color.alpha);
        // The extra points must be in the path before the fill, since that is what the extent is
        // taken from.
        if (clip_) reachClip(fill.bounds);
        for (const Shape& shape : fill.shapes) path(shape);
        library_.cairo_fill(cairo_);
    }
    fills_.clear();
}

// The PDF output writes the clip out again before every fill whose extent differs from the
// last one's, since it narrows the clip to the fill's box. A subpath of a single point at a far
// corner of the clip widens a fill's extent to the clip's own, so every fill under one clip has
// the same and the clip is written once. A single point paints nothing; viewers drop it, and a
// rectangle it accompanies is still drawn as a lone rectangle.
void DrawingCanvas::reachClip(const Box& bounds) {
    const Box& clip = *clip_;
    // Each corner is added only if the fill falls short of it. For a clip from 10 to 110 and a
    // fill from 20 to 50 in both directions, both corners are needed.
    if (bounds.left > clip.left || bounds.top > clip.top) {
        library_.cairo_move_to(cairo_, clip.left, clip.top);
        library_.cairo_close_path(cairo_);
    }
    if (bounds.right < clip.right || bounds.bottom < clip.bottom) {
        library_.cairo_move_to(cairo_, clip.right, clip.bottom);
        library_.cairo_close_path(cairo_);
    }
}

// Adds the shape to the current path without painting it; the caller fills once after a whole
// group. Coordinates are already those of the page.
void DrawingCanvas::path(const Shape& shape) {
    switch (shape.kind) {
        case Shape::Kind::rectangle:
            library_.cairo_rectangle(cairo_, shape.x, shape.y, shape.width, shape.height);
            break;
        case Shape::Kind::rounded:
            roundedPath(shape.x, shape.y, shape.width, shape.height, shape.radius);
            break;
        case Shape::Kind::circle:
            // Without a new subpath, cairo would draw a line from the last point to the start of
            // the arc.
            library_.cairo_new_sub_path(cairo_);
            library_.cairo_arc(cairo_, shape.x, shape.y, shape.radius, 0, 2 * std::numbers::pi);
            library_.cairo_close_path(cairo_);
            break;
        case Shape::Kind::ring: {
            // The inner circle runs the other way round, so the fill leaves it open.
            library_.cairo_new_sub_path(cairo_);
            library_.cairo_arc(cairo_, shape.x, shape.y, shape.radius, 0, 2 * std::numbers::pi);
            library_.cairo_close_path(cairo_);
            library_.cairo_new_sub_path(cairo_);
            // A ring has no width of its own, so that field carries the inner radius.
            const double inner = shape.width;
            library_.cairo_move_to(cairo_, shape.x + inner, shape.y);
            // The inner circle is made of 48 straight steps of 7.5 degrees each, with falling
            // angles to turn it against the outer one. At a radius of 10 a step strays about 0.02
            // from the true circle.
            const int steps = 48;
            for (int i = 1; i <= steps; ++i) {
                const double angle = -2 * std::numbers::pi * i / steps;
                library_.cairo_line_to(cairo_, shape.x + inner * std::cos(angle),
                                       shape.y + inner * std::sin(angle));
            }
            library_.cairo_close_path(cairo_);
            break;
        }
        case Shape::Kind::polygon:
            library_.cairo_new_sub_path(cairo_);
            // The first point exists because polygon refuses fewer than three.
            library_.cairo_move_to(cairo_, shape.points[0].first, shape.points[0].second);
            for (std::size_t i = 1; i < shape.points.size(); ++i) {
                library_.cairo_line_to(cairo_, shape.points[i].first, shape.points[i].second);
            }
            library_.cairo_close_path(cairo_);
            break;
    }
}

void DrawingCanvas::rectangle(double x, double y, double width, double height, const Color& color) {
    if (failed_ || width <= 0 || height <= 0) return;
    // The offset of top_ is added now and not when flushing, so a later change of top_ does not
    // move shapes already placed.
    const double top = top_ + y;
    place(color, {Shape::Kind::rectangle, x, top, width, height, 0, {}},
          {x, top, x + width, top + height});
}

void DrawingCanvas::roundedPath(double x, double top, double width, double height, double radius) {
    // Keeps opposite corners from overlapping: a box of 40 by 10 with a radius of 8 gets 5, and a
    // negative radius becomes 0, which gives square corners.
    radius = std::max(0.0, std::min({radius, width / 2, height / 2}));
    constexpr double quarter = std::numbers::pi / 2;
    // Clockwise on the page, like a rectangle, so that touching shapes in one fill add up.
    library_.cairo_new_sub_path(cairo_);
    // The corners follow in the order top right, bottom right, bottom left, top left. Cairo joins
    // each arc to the one before with a straight line, which forms the sides.
    library_.cairo_arc(cairo_, x + width - radius, top + radius, radius, -quarter, 0);
    library_.cairo_arc(cairo_, x + width - radius, top + height - radius, radius, 0, quarter);
    library_.cairo_arc(cairo_, x + radius, top + height - radius, radius, quarter, 2 * quarter);
    library_.cairo_arc(cairo_, x + radius, top + radius, radius, 2 * quarter, 3 * quarter);
    library_.cairo_close_path(cairo_);
}

void DrawingCanvas::roundedRectangle(double x, double y, double width, double height, double radius,
                                     const Color& color) {
    if (failed_ || width <= 0 || height <= 0) return;
    const double top = top_ + y;
    place(color, {Shape::Kind::rounded, x, top, width, height, radius, {}},
          {x, top, x + width, top + height});
}

void DrawingCanvas::circle(double centreX, double centreY, double radius, const Color& color) {
    if (failed_ || radius <= 0) return;
    const double y = top_ + centreY;
    // The stored box is the square around the circle, so tests for nearness are on the cautious
    // side at its corners.
    place(color, {Shape::Kind::circle, centreX, y, 0, 0, radius, {}},
          {centreX - radius, y - radius, centreX + radius, y + radius});
}

void DrawingCanvas::ring(double centreX, double centreY, double outer, double inner,
                         const Color& color) {
    if (failed_ || outer <= inner) return;
    const double y = top_ + centreY;
    // Its own fill: a ring's hole would cut into any shape of its colour under it.
    place(color, {Shape::Kind::ring, centreX, y, inner, 0, outer, {}},
          {centreX - outer, y - outer, centreX + outer, y + outer}, true);
}

void DrawingCanvas::polygon(const std::vector<std::pair<double, double>>& points,
                            const Color& color) {
    if (failed_ || points.size() < 3) return;
    Shape shape{Shape::Kind::polygon, 0, 0, 0, 0, 0, {}};
    shape.points.reserve(points.size());
    // Starts as a box of no size at the first point and grows with the others, so it does not take
    // in the page's corner by mistake.
    Box box{points[0].first, top_ + points[0].second, points[0].first, top_ + points[0].second};
    for (const auto& [x, y] : points) {
        shape.points.emplace_back(x, top_ + y);
        box = {std::min(box.left, x), std::min(box.top, top_ + y), std::max(box.right, x),
               std::max(box.bottom, top_ + y)};
    }
    place(color, std::move(shape), box, true);
}

// Limits shapes and images until endClip. Text is not limited, as it is written at the end of the
// page. Only one clip box is remembered, so clips are meant to follow one another and not to nest.
void DrawingCanvas::beginClip(double x, double y, double width, double height, double radius) {
    if (failed_) return;
    // Shapes placed earlier must be written before the clip is set, or it would cut them too.
    flushShapes();
    library_.cairo_save(cairo_);
    library_.cairo_new_path(cairo_);
    roundedPath(x, top_ + y, width, height, radius);
    library_.cairo_clip(cairo_);
    clip_ = Box{x, top_ + y, x + width, top_ + y + height};
}

void DrawingCanvas::endClip() {
    if (failed_) return;
    // The shapes placed under the clip have to be written while it still holds, and reachClip
    // needs the box, so the box is dropped and the state restored only afterwards.
    flushShapes();
    clip_.reset();
    library_.cairo_restore(cairo_);
}

// Draws something that comes back on many pages, such as a header, from one recording. The same
// key at the same top_ must place the same shapes. The callback runs twice the first time and
// should place shapes only: glyphs are not set aside during recording and would be collected
// twice.
void DrawingCanvas::repeated(const std::string& key, const std::function<void()>& draw) {
    // Inside a recording, a clip or another repeated drawing, the shapes are placed as ordinary
    // ones.
    if (failed_ || recording_ || clip_ || repeating_ >= 0) {
        draw();
        return;
    }
    // The offset is part of the key because the recording contains absolute positions; the same
    // drawing further down needs a recording of its own.
    auto found = repeats_.find({key, top_});
    if (found == repeats_.end()) {
        // Recorded alone, in page coordinates: shown at the page's origin, every point of it is
        // stated exactly as on the page (a shift would round them differently).
        const cairo_rectangle_t page{0, 0, pageWidth, pageHeight};
        cairo_surface_t* recording =
            library_.cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &page);
        cairo_t* recorder = library_.cairo_create(recording);
        // The page's pending shapes are put aside and the context is exchanged, so that the usual
        // placing and flushing write only this drawing, and write it to the recording.
        std::vector<Fill> pageFills = std::move(fills_);
        Fill pageRun = std::move(run_);
        fills_.clear();
        run_ = {};
        cairo_t* pageCairo = cairo_;
        cairo_ = recorder;
        recording_ = true;
        draw();
        settleRun();
        Repeat repeat{recording, {}};
        // The sizes are taken after the last run is settled and before flushing, which empties the
        // list.
        for (const Fill& fill : fills_) repeat.fillSizes.push_back(fill.shapes.size());
        flushShapes();
        recording_ = false;
        cairo_ = pageCairo;
        fills_ = std::move(pageFills);
        run_ = std::move(pageRun);
        // Both states are read before the recorder is released, since it cannot be asked
        // afterwards.
        const bool recorded = library_.cairo_status(recorder) == CAIRO_STATUS_SUCCESS &&
                              library_.cairo_surface_status(recording) == CAIRO_STATUS_SUCCESS;
        library_.cairo_destroy(recorder);
        if (!recorded) {
            library_.cairo_surface_destroy(recording);
            failed_ = true;
            return;
        }
        found = repeats_.emplace(std::make_pair(key, top_), std::move(repeat)).first;
    }
    // Taken before the entry is added, so it is that entry's index.
    repeating_ = static_cast<int>(pageRepeats_.size());
    // Points at the entry in repeats_, which therefore has to keep its address until the page's
    // shapes are flushed.
    pageRepeats_.push_back(&found->second);
    // Placed on the page as normal shapes carrying the index, so they take part in the merging of
    // fills. Whether the recording can stand in for them is decided in flushShapes.
    draw();
    repeating_ = -1;
}

// Decodes a PNG once and returns the same surface for equal bytes afterwards. The canvas keeps
// ownership, so the caller must not release it; the result is null for empty or unreadable input.
cairo_surface_t* DrawingCanvas::image(std::string_view pngBytes) {
    if (failed_ || pngBytes.empty()) return nullptr;
    if (auto found = images_.find(pngBytes); found != images_.end()) return found->second;
    Reading reading{pngBytes};
    cairo_surface_t* decoded =
        library_.cairo_image_surface_create_from_png_stream(readFrom, &reading);
    // Cairo reports a failed decoding through the status of the surface it returns and not by a
    // null pointer. The sizes are checked too because imageInSquare divides by them.
    if (library_.cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS ||
        library_.cairo_image_surface_get_width(decoded) <= 0 ||
        library_.cairo_image_surface_get_height(decoded) <= 0) {
        library_.cairo_surface_destroy(decoded);
        decoded = nullptr;
    }
    // A failure is stored as well, so that a broken image is not decoded again on each page.
    images_.emplace(std::string(pngBytes), decoded);
    return decoded;
}

void DrawingCanvas::imageInSquare(cairo_surface_t* image, double x, double y, double side,
                                  double radius) {
    if (failed_ || image == nullptr || side <= 0) return;
    // Shapes placed before the image must lie under it, and the image itself is painted at once.
    flushShapes();
    const double width = library_.cairo_image_surface_get_width(image);
    const double height = library_.cairo_image_surface_get_height(image);
    // The smaller ratio shows the whole image: 200 by 100 in a square of 50 is scaled by 0.25 to
    // 50 by 25, and centring leaves 12.5 above and below.
    const double scale = std::min(side / width, side / height);
    library_.cairo_save(cairo_);
    library_.cairo_new_path(cairo_);
    // The clip is set before moving and scaling, so the corner radius is in page units and not in
    // those of the image.
    roundedPath(x, top_ + y, side, side, radius);
    library_.cairo_clip(cairo_);
    library_.cairo_translate(cairo_, x + (side - width * scale) / 2,
                             top_ + y + (side - height * scale) / 2);
    library_.cairo_scale(cairo_, scale, scale);
    library_.cairo_set_source_surface(cairo_, image, 0, 0);
    // The filter belongs to the source pattern just set, so it has to be chosen after that and
    // before painting.
    library_.cairo_pattern_set_filter(library_.cairo_get_source(cairo_), CAIRO_FILTER_BEST);
    library_.cairo_paint(cairo_);
    library_.cairo_restore(cairo_);
}

}  // namespace quib
