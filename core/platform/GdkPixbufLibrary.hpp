#pragma once
// gdk-pixbuf, loaded when a run first reads or stores a logo image rather than by the dynamic
// loader at every start: it brings glib, gobject, gio and the image codecs along, and only the
// logo commands need any of them. The header gives the types and prototypes; the functions are
// found in the loaded library. Nothing here may call into it directly, which rules out
// GObject's cast macros (they call *_get_type()): plain casts stand in for them.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace quib {

// Every gdk-pixbuf, gobject and glib function this system calls. A new call is added here and
// nowhere else.
#define QUIB_PIXBUF_FUNCTIONS(X)                  \
    X(g_error_free)                               \
    X(g_free)                                     \
    X(g_log_set_default_handler)                  \
    X(g_object_unref)                             \
    X(g_signal_connect_data)                      \
    X(gdk_pixbuf_apply_embedded_orientation)      \
    X(gdk_pixbuf_get_height)                      \
    X(gdk_pixbuf_get_width)                       \
    X(gdk_pixbuf_loader_close)                    \
    X(gdk_pixbuf_loader_get_pixbuf)               \
    X(gdk_pixbuf_loader_new_with_mime_type)       \
    X(gdk_pixbuf_loader_set_size)                 \
    X(gdk_pixbuf_loader_write)                    \
    X(gdk_pixbuf_save_to_bufferv)

struct GdkPixbufLibrary {
#define QUIB_PIXBUF_MEMBER(name) decltype(&::name) name = nullptr;
    QUIB_PIXBUF_FUNCTIONS(QUIB_PIXBUF_MEMBER)
#undef QUIB_PIXBUF_MEMBER

    // gobject and glib come with it; their functions are found through it.
    static constexpr const char* soname = "libgdk_pixbuf-2.0.so.0";

    // The library of that name with every function above found in it, or nullptr when it
    // cannot be loaded or lacks one. A library that loads stays mapped for the life of the
    // process, whatever becomes of its table.
    static std::unique_ptr<const GdkPixbufLibrary> load(const char* file);
    // gdk-pixbuf, loaded on the first call from any thread; the same answer every time after.
    // nullptr when it cannot be loaded: to a caller, an image that cannot be decoded for want
    // of it is unreadable.
    static const GdkPixbufLibrary* shared();
};

}  // namespace quib
