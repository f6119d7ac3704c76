#pragma once
// One PDF document being drawn: A4 pages collected in memory, and the primitives every view
// places its texts and shapes with. Coordinates are points from the page's top-left corner,
// y downward, shifted by the origin of the block being drawn.
//
// Drawing is batched per page, because the PDF output costs far more per separate operation
// than per glyph: the glyphs of a page are gathered per face and colour and shown in one call
// each when the page ends, over all of its shapes. Shapes of one colour that follow one
// another are one path and one fill (a run); a run then joins an earlier fill of its colour
// when nothing it would be moved past, nor that fill, comes near it, so a page of rows with a
// dot and a hairline each is a fill per row, not two. A lone rectangle stays a fill of its
// own, as do a ring and a polygon, since viewers draw those apart. Shapes that meet or
// overlap are filled in the order they were placed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "export/pdf/DrawingFonts.hpp"
#include "export/pdf/ReportPDFColors.hpp"
#include "export/pdf/ReportPDFType.hpp"
#include "platform/DrawingLibrary.hpp"

namespace quib {

class DrawingCanvas {
public:
    using Color = ReportPDFColors::Color;
    using Font = ReportPDFType::Font;
    enum class Anchor { leading, center, trailing };

    static constexpr double pageWidth = 595;
    static constexpr double pageHeight = 842;

    // A document whose information holds the title and, when given, the creator.
    DrawingCanvas(const DrawingLibrary& library, const std::string& title,
                  const std::optional<std::string>& creator);
    DrawingCanvas(const DrawingCanvas&) = delete;
    DrawingCanvas& operator=(const DrawingCanvas&) = delete;
    ~DrawingCanvas();

    // False once the surface, the context or the fonts are in an error state.
    bool ok() const;
    DrawingFonts& fonts() { return *fonts_; }
    const DrawingLibrary& library() const { return library_; }

    void beginPage();
    void endPage();
    // Ends the document; its bytes, or none when anything failed on the way.
    std::optional<std::string> finish();

    // Where the block being drawn starts: a block's (x, y) lies at (x, y + top) on the page.
    void setTop(double top) { top_ = top; }
    double top() const { return top_; }

    // One line of text at its natural width, its baseline at y and its anchor edge at x.
    // Gives its width.
    double text(std::string_view text, const Font& font, const Color& color, double x,
                double baseline, Anchor anchor = Anchor::leading, double tracking = 0);
    // One line of text inside a box `width` wide whose anchor edge is at x: shrunk uniformly
    // down to `minimumScale` of its size when too wide, then cut at its end with "…". Gives the
    // width drawn.
    double boxedText(std::string_view text, const Font& font, const Color& color, double x,
                     double baseline, double width, Anchor anchor = Anchor::leading,
                     double minimumScale = 1.0, double tracking = 0);
    // Two texts on one baseline, `gap` apart, left at x inside a box `width` wide: the first
    // keeps its natural width unless it alone is too wide; the second takes what remains,
    // cut with "…" (down to nothing).
    void boxedPair(std::string_view first, const Font& firstFont, const Color& firstColor,
                   std::string_view second, const Font& secondFont, const Color& secondColor,
                   double gap, double x, double baseline, double width);
    // What boxedText draws: the text as cut, and the font at the size it is drawn.
    std::pair<std::string, Font> fitted(std::string_view text, const Font& font, double width,
                                        double minimumScale = 1.0, double tracking = 0);

    void rectangle(double x, double y, double width, double height, const Color& color);
    void roundedRectangle(double x, double y, double width, double height, double radius,
                          const Color& color);
    void circle(double centreX, double centreY, double radius, const Color& color);
    // A closed path of the caller's own, in the block's coordinates, filled at once: the
    // points are (x, y) pairs of straight segments.
    void ring(double centreX, double centreY, double outer, double inner, const Color& color);
    void polygon(const std::vector<std::pair<double, double>>& points, const Color& color);

    // Shapes placed between the two are clipped to the rounded rectangle.
    void beginClip(double x, double y, double width, double height, double radius);
    void endClip();

    // Shapes (never text) that `draw` places through this canvas, drawn the same on every page
    // that draws them under one key at one top. The document holds them once and shows them
    // again on later pages, unless the page's other shapes of their colours would be filled
    // together with them: then they are written out as any other shapes.
    void repeated(const std::string& key, const std::function<void()>& draw);

    // PNG bytes decoded once per document; none for bytes that do not decode.
    cairo_surface_t* image(std::string_view pngBytes);
    // The image fitted into the square (aspect kept, centred), clipped to a rounded square.
    void imageInSquare(cairo_surface_t* image, double x, double y, double side, double radius);

private:
    // A shape waiting to be filled, in page coordinates.
    struct Shape {
        enum class Kind { rectangle, rounded, circle, ring, polygon } kind;
        double x = 0, y = 0, width = 0, height = 0, radius = 0;
        std::vector<std::pair<double, double>> points;  // a polygon's
        int repeat = -1;                                // the page's repeated drawing it belongs to
    };
    // Shapes this close may share a pixel at the edge, where the order of painting shows.
    static constexpr double shapeReach = 1.5;
    struct Box {
        double left = 0, top = 0, right = 0, bottom = 0;
        bool meets(const Box& other) const;
    };
    struct Fill {
        Color color;
        std::vector<Shape> shapes;
        std::vector<Box> boxes;
        Box bounds;
        bool closed = false;  // takes no more shapes
    };

    // `own`: the shape ends the fill it joins, which then takes no more.
    void place(const Color& color, Shape shape, const Box& box, bool own = false);
    void settleRun();
    void flushShapes();
    void path(const Shape& shape);
    void roundedPath(double x, double top, double width, double height, double radius);
    void reachClip(const Box& bounds);
    std::size_t repeatAt(std::size_t fill) const;

    const DrawingLibrary& library_;
    std::string bytes_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cairo_ = nullptr;
    std::unique_ptr<DrawingFonts> fonts_;
    double top_ = 0;
    std::optional<Box> clip_;  // the box of the clip in force, between beginClip and endClip
    std::vector<Fill> fills_;  // settled, in the order they are filled
    Fill run_;                 // the latest shapes of one colour, still growing
    // Glyphs waiting for the end of the page, with the text they stand for, per face and
    // colour; shown face by face in the order the document met them.
    struct Shown {
        cairo_scaled_font_t* face = nullptr;
        std::vector<cairo_glyph_t> glyphs;
        std::string text;
        std::vector<cairo_text_cluster_t> clusters;
    };
    std::map<std::tuple<int, double, double, double, double>, Shown> glyphs_;
    std::map<std::string, cairo_surface_t*, std::less<>> images_;
    // A repeated drawing: recorded once, with the number of shapes in each of its fills.
    struct Repeat {
        cairo_surface_t* recording = nullptr;
        std::vector<std::size_t> fillSizes;
    };
    std::map<std::pair<std::string, double>, Repeat> repeats_;
    std::vector<const Repeat*> pageRepeats_;  // the page's, by the shapes' `repeat`
    int repeating_ = -1;                      // the one being placed on the page
    bool recording_ = false;
    bool failed_ = false;
};

}  // namespace quib
