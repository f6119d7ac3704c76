/*
 * Recognises an image by its leading bytes, feeds it to a gdk-pixbuf loader of that one type, and
 * gives back either its stored size or a scaled PNG. The loader reports the size through a signal
 * handler that fills an Announced record while bytes are being written or the loader is closing.
 * That handler also asks for the smaller decoding size, so scaling happens during the decode. In
 * both entry points the log filter is built first, then the record, then the loader, so that they
 * are torn down in the opposite order.
 */
#include "platform/ImageThumbnail.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/GdkPixbufLibrary.hpp"

namespace quib {

namespace {

// The length is checked before the comparison, so a short input gives false and is never read past
// its end: "ftyp" at 4 needs at least 8 bytes.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    if (bytes.size() < at + prefix.size()) return false;
    return std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// An ISO media file ("ftyp" box first) whose major or compatible brands name HEVC-coded HEIF.
// AVIF shares the container but names its own brands, and is not read.
bool isHeif(std::span<const std::uint8_t> bytes) {
    // Twelve bytes cover the box size, the "ftyp" tag and the major brand, so bytes[0] to bytes[3]
    // can be read below without another check.
    if (!startsWith(bytes, "ftyp", 4) || bytes.size() < 12) return false;
    static constexpr std::array<std::string_view, 8> brands = {
        "heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
    const auto named = [&](std::size_t at) {
        return std::any_of(brands.begin(), brands.end(),
                           [&](std::string_view brand) { return startsWith(bytes, brand, at); });
    };
    if (named(8)) return true;
    // The box size is big-endian: 00 00 00 18 is 24, which leaves compatible brands at 16 and 20.
    const std::size_t boxSize = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                                (std::size_t{bytes[2]} << 8) | std::size_t{bytes[3]};
    // The size comes from the input, so it is capped at the bytes really present. A box size below
    // 20 leaves only the major brand to count.
    const std::size_t end = std::min(boxSize, bytes.size());
    // Major brand at 8, its version at 12, the compatible brands from 16 to the box's end.
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (named(at)) return true;
    }
    return false;
}

// What the loader's "size-prepared" signal leaves behind, and the size it should decode at.
struct Announced {
    const GdkPixbufLibrary* library = nullptr;
    int maxPixelSize = 0;  // 0: decode at the stored size
    bool seen = false;
    int width = 0;
    int height = 0;
};

// Scales one side by target / larger, rounded to the nearest pixel and never below 1. With larger
// 1000 and target 100, a side of 667 gives (66700 + 500) / 1000 = 67; with larger 10000, a side of
// 10 gives 0, raised to 1. The product is taken in long long because two ints can overflow.
int scaledSide(int side, int target, int larger) {
    const long long scaled =
        (static_cast<long long>(side) * target + larger / 2) / static_cast<long long>(larger);
    return static_cast<int>(std::max(1LL, scaled));
}

void onSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* announced = static_cast<Announced*>(data);
    announced->seen = true;
    announced->width = width;
    announced->height = height;
    // The size is recorded before this return, so a caller that only measures still gets it.
    if (announced->maxPixelSize <= 0 || width < 1 || height < 1) return;
    const int larger = std::max(width, height);
    const int target = std::min(larger, std::max(1, announced->maxPixelSize));
    // The image already fits, so the loader keeps its stored size.
    if (target == larger) return;
    announced->library->gdk_pixbuf_loader_set_size(loader, scaledSide(width, target, larger),
                                                   scaledSide(height, target, larger));
}

// While an image is decoded, the loaders' own warnings about bad input ("Invalid input: No
// 'meta' box") stay off standard error: the caller's one sentence says the image is unreadable.
// Criticals and errors, which say something is wrong with the program, still go through.
class QuietWarnings {
public:
    explicit QuietWarnings(const GdkPixbufLibrary& library) : library_(library) {
        // This handler is GLib's default for the whole process, so messages from other code also
        // pass through onMessage while this object lives.
        previous_ = library.g_log_set_default_handler(&onMessage, this);
    }
    ~QuietWarnings() { library_.g_log_set_default_handler(previous_, nullptr); }
    QuietWarnings(const QuietWarnings&) = delete;
    QuietWarnings& operator=(const QuietWarnings&) = delete;

private:
    static void onMessage(const gchar* domain, GLogLevelFlags level, const gchar* message,
                          gpointer data) {
        const auto* self = static_cast<const QuietWarnings*>(data);
        // GLib hands back only the earlier function, not the data it was set with, so null is
        // passed along with the message.
        if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) != 0 &&
            self->previous_ != nullptr) {
            self->previous_(domain, level, message, nullptr);
        }
    }

    const GdkPixbufLibrary& library_;
    GLogFunc previous_ = nullptr;
};

// One loader for the image's own type; closed and released however its work ends.
class Loader {
public:
    Loader(const GdkPixbufLibrary& library, const char* kind, Announced& announced)
        : library_(library) {
        GError* error = nullptr;
        loader_ = library.gdk_pixbuf_loader_new_with_mime_type(kind, &error);
        drop(error);
        if (loader_ == nullptr) return;
        // The connection keeps the address of the record, which must therefore outlive the loader.
        library.g_signal_connect_data(loader_, "size-prepared",
                                      reinterpret_cast<GCallback>(&onSizePrepared), &announced,
                                      nullptr, static_cast<GConnectFlags>(0));
    }
    // gdk-pixbuf expects a loader to be closed before its last reference goes, even when the image
    // was only partly written.
    ~Loader() {
        if (loader_ == nullptr) return;
        close();
        library_.g_object_unref(loader_);
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    bool made() const { return loader_ != nullptr; }

    bool write(std::span<const std::uint8_t> bytes) {
        GError* error = nullptr;
        const bool written =
            library_.gdk_pixbuf_loader_write(loader_, bytes.data(), bytes.size(), &error) != 0;
        drop(error);
        // Remembered so that a later close() also reports failure, whatever the library then
        // answers.
        if (!written) failed_ = true;
        return written;
    }

    // False when the image was incomplete or could not be decoded.
    bool close() {
        // A second call repeats the first result without touching the library; the destructor
        // relies on this after an explicit close.
        if (closed_) return !failed_;
        closed_ = true;
        GError* error = nullptr;
        const bool closedWell = library_.gdk_pixbuf_loader_close(loader_, &error) != 0;
        drop(error);
        if (!closedWell) failed_ = true;
        return !failed_;
    }

    // The loader owns this pixbuf: callers must not unref it, nor use it after the loader is gone.
    GdkPixbuf* pixbuf() const { return library_.gdk_pixbuf_loader_get_pixbuf(loader_); }

private:
    void drop(GError* error) const {
        if (error != nullptr) library_.g_error_free(error);
    }

    const GdkPixbufLibrary& library_;
    GdkPixbufLoader* loader_ = nullptr;
    bool closed_ = false;
    bool failed_ = false;
};

}  // namespace

const GdkPixbufLibrary* ImageThumbnail::library() { return GdkPixbufLibrary::shared(); }

const char* ImageThumbnail::kindOf(std::span<const std::uint8_t> image) {
    // The signatures hold no zero byte, so the string_view made from each literal covers all of
    // it.
    if (startsWith(image, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (startsWith(image, "\xff\xd8\xff")) return "image/jpeg";
    if (isHeif(image)) return "image/heif";
    return nullptr;
}

std::optional<ImageThumbnail::PixelSize> ImageThumbnail::pixelSize(
    std::span<const std::uint8_t> image, const GdkPixbufLibrary* library) {
    const char* kind = kindOf(image);
    if (kind == nullptr || library == nullptr) return std::nullopt;
    // Built before the loader and so destroyed after it: complaints about an image cut short,
    // raised when the loader's destructor closes it, are filtered too.
    const QuietWarnings quiet(*library);
    Announced announced;
    announced.library = library;
    Loader loader(*library, kind, announced);
    if (!loader.made()) return std::nullopt;
    // The size comes with the header: stop feeding the loader once it has been announced.
    constexpr std::size_t chunk = 4096;
    // The last piece may be shorter: 10000 bytes are offered as 4096, 4096 and 1808. A failed
    // write ends the loop, but a size announced by then still counts.
    for (std::size_t at = 0; at < image.size() && !announced.seen; at += chunk) {
        if (!loader.write(image.subspan(at, std::min(chunk, image.size() - at)))) break;
    }
    // A loader may announce the size only while closing, so the image is given up only after that.
    if (!announced.seen) loader.close();
    if (!announced.seen || announced.width < 1 || announced.height < 1) return std::nullopt;
    return PixelSize{announced.width, announced.height};
}

std::variant<std::vector<std::uint8_t>, ImageThumbnail::Failure> ImageThumbnail::scaledPNG(
    std::span<const std::uint8_t> image, int maxPixelSize, const GdkPixbufLibrary* library) {
    const char* kind = kindOf(image);
    if (kind == nullptr || library == nullptr) return Failure::unreadable;
    const QuietWarnings quiet(*library);
    Announced announced;
    announced.library = library;
    // In the record 0 means the stored size, so a request of 0 or less becomes 1 here instead of
    // turning scaling off.
    announced.maxPixelSize = std::max(1, maxPixelSize);
    Loader loader(*library, kind, announced);
    if (!loader.made()) return Failure::unreadable;
    // The pixbuf is complete only after a successful close, so closing comes before asking for it.
    if (!loader.write(image) || !loader.close()) return Failure::unreadable;
    if (!announced.seen || announced.width < 1 || announced.height < 1) return Failure::unreadable;
    GdkPixbuf* decoded = loader.pixbuf();
    if (decoded == nullptr) return Failure::unreadable;

    // This returns a reference of its own, even when nothing needs turning. It is released below,
    // while the decoded pixbuf stays with the loader.
    GdkPixbuf* upright = library->gdk_pixbuf_apply_embedded_orientation(decoded);
    if (upright == nullptr) return Failure::unreadable;
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const bool encoded = library->gdk_pixbuf_save_to_bufferv(upright, &buffer, &size, "png",
                                                             nullptr, nullptr, &error) != 0;
    library->g_object_unref(upright);
    if (error != nullptr) library->g_error_free(error);
    if (!encoded || buffer == nullptr) {
        // g_free accepts null, so both ways of failing can share this path.
        library->g_free(buffer);
        return Failure::cannotEncode;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
    // The buffer belongs to GLib's allocator, so the bytes are copied out before it is freed.
    std::vector<std::uint8_t> png(bytes, bytes + size);
    library->g_free(buffer);
    return png;
}

}  // namespace quib
