#pragma once
// cairo, pango and fontconfig, loaded when a run first draws a PDF rather than by the dynamic
// loader at every start: the drawing stack is some forty shared libraries, and mapping them
// would cost every run several milliseconds. The headers give the types and prototypes; the
// functions are found in the loaded libraries. Nothing here may call into the stack directly,
// which rules out GObject's cast macros (they call *_get_type()): plain casts stand in for them.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <memory>

namespace quib {

// Every drawing function this system calls. A new call is added here and nowhere else.
#define QUIB_DRAWING_FUNCTIONS(X)                 \
    X(cairo_arc)                                  \
    X(cairo_clip)                                 \
    X(cairo_close_path)                           \
    X(cairo_create)                               \
    X(cairo_curve_to)                             \
    X(cairo_destroy)                              \
    X(cairo_fill)                                 \
    X(cairo_font_options_create)                  \
    X(cairo_font_options_destroy)                 \
    X(cairo_font_options_set_hint_metrics)        \
    X(cairo_font_options_set_hint_style)          \
    X(cairo_get_source)                           \
    X(cairo_image_surface_create_from_png_stream) \
    X(cairo_image_surface_get_height)             \
    X(cairo_image_surface_get_width)              \
    X(cairo_line_to)                              \
    X(cairo_move_to)                              \
    X(cairo_new_path)                             \
    X(cairo_new_sub_path)                         \
    X(cairo_paint)                                \
    X(cairo_pattern_set_filter)                   \
    X(cairo_pdf_surface_create_for_stream)        \
    X(cairo_pdf_surface_set_metadata)             \
    X(cairo_recording_surface_create)             \
    X(cairo_rectangle)                            \
    X(cairo_restore)                              \
    X(cairo_save)                                 \
    X(cairo_scale)                                \
    X(cairo_scaled_font_destroy)                  \
    X(cairo_scaled_font_reference)                \
    X(cairo_set_scaled_font)                      \
    X(cairo_set_source_rgba)                      \
    X(cairo_set_source_surface)                   \
    X(cairo_show_page)                            \
    X(cairo_show_text_glyphs)                     \
    X(cairo_status)                               \
    X(cairo_surface_destroy)                      \
    X(cairo_surface_finish)                       \
    X(cairo_surface_status)                       \
    X(cairo_translate)                            \
    X(FcConfigAppFontAddFile)                     \
    X(FcConfigCreate)                             \
    X(FcConfigDestroy)                            \
    X(FcInitLoadConfigAndFonts)                   \
    X(g_list_free)                                \
    X(g_object_unref)                             \
    X(g_utf8_validate)                            \
    X(pango_attr_font_desc_new)                   \
    X(pango_attr_letter_spacing_new)              \
    X(pango_attr_list_insert)                     \
    X(pango_attr_list_new)                        \
    X(pango_attr_list_unref)                      \
    X(pango_cairo_context_set_font_options)       \
    X(pango_cairo_context_set_resolution)         \
    X(pango_cairo_font_get_scaled_font)           \
    X(pango_cairo_font_map_new_for_font_type)     \
    X(pango_cairo_font_map_set_resolution)        \
    X(pango_context_get_metrics)                  \
    X(pango_context_set_round_glyph_positions)    \
    X(pango_fc_font_map_set_config)               \
    X(pango_font_description_free)                \
    X(pango_font_description_new)                 \
    X(pango_font_description_set_absolute_size)   \
    X(pango_font_description_set_family_static)   \
    X(pango_font_description_set_weight)          \
    X(pango_font_map_create_context)              \
    X(pango_font_metrics_get_ascent)              \
    X(pango_font_metrics_get_descent)             \
    X(pango_font_metrics_unref)                   \
    X(pango_glyph_string_free)                    \
    X(pango_glyph_string_new)                     \
    X(pango_item_free)                            \
    X(pango_itemize)                              \
    X(pango_layout_get_line_readonly)             \
    X(pango_layout_get_unknown_glyphs_count)      \
    X(pango_layout_line_get_extents)              \
    X(pango_layout_new)                           \
    X(pango_layout_set_attributes)                \
    X(pango_layout_set_font_description)          \
    X(pango_layout_set_text)                      \
    X(pango_shape_item)

struct DrawingLibrary {
#define QUIB_DRAWING_MEMBER(name) decltype(&::name) name = nullptr;
    QUIB_DRAWING_FUNCTIONS(QUIB_DRAWING_MEMBER)
#undef QUIB_DRAWING_MEMBER

    // The three libraries opened; they bring cairo, pango, glib, harfbuzz and freetype along.
    static constexpr const char* pangoCairo = "libpangocairo-1.0.so.0";
    static constexpr const char* pangoFt2 = "libpangoft2-1.0.so.0";
    static constexpr const char* fontconfig = "libfontconfig.so.1";

    // The libraries of those names with every function above found in them, or nullptr when
    // one cannot be loaded or a function is missing. Libraries that load stay mapped for the
    // life of the process, whatever becomes of the table.
    static std::unique_ptr<const DrawingLibrary> load(const char* pangoCairoFile,
                                                      const char* pangoFt2File,
                                                      const char* fontconfigFile);
    // The drawing stack, loaded on the first call from any thread; the same answer every time
    // after.
    static const DrawingLibrary* shared();
    // The shared table, or std::system_error (ELIBACC, naming the libraries) when it cannot
    // be loaded.
    static const DrawingLibrary& require();
};

}  // namespace quib
