/*
 * Backs the `logo` group: it builds the help tree and holds the bodies that show, set and remove
 * the export logo. Each body opens a BrandingLogoStore for the context's database inside
 * storeFailuresWorded, does its work, then reads the store afresh into a LogoDTO, so text and JSON
 * describe what is stored after the call. The logo is a file beside the database, so a change is
 * reported through didChangeSettings. Setting the same image again, or removing a logo that is not
 * there, is an answer marked unchanged and not an error.
 */
#include "cli/commands/logo/LogoCommands.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/export/ExportCommand.hpp"
#include "cli/commands/export/ExportFileName.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/OutputFile.hpp"
#include "export/BrandingLogoStore.hpp"
#include "model/CaseMapping.hpp"
#include "platform/Environment.hpp"
#include "support/Files.hpp"

namespace quib::cli {

namespace {

namespace fs = std::filesystem;

// Lowers ASCII letters only, whatever the locale: 'S' is 83, and 83 - 65 + 97 gives 115, 's'.
// Bytes of a multi-byte character lie outside A to Z and pass through as they are, which is enough
// for comparing a file extension.
std::string loweredLogoWord(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The store's own failures read as the sentence they carry, with a usage error's exit.
template <class Body>
auto storeFailuresWorded(Body body) {
    // Only the store's own Failure is translated here; another error type passes through as
    // thrown. The return sits inside the try, so a failure anywhere in the body, storeOf included,
    // is covered.
    try {
        return body();
    } catch (const BrandingLogoStore::Failure& failure) {
        throw CLIError::usage(failure.what());
    }
}

// Throws the store's Failure, not a CLIError, when there is no store for the database, so call it
// within storeFailuresWorded. The context must already hold an open database, as the pointer is
// followed unchecked.
BrandingLogoStore storeOf(const CLIContext& context) {
    std::optional<BrandingLogoStore> store = BrandingLogoStore::of(*context.db);
    if (!store) throw BrandingLogoStore::Failure(BrandingLogoStore::Failure::Case::noDataDirectory);
    return std::move(*store);
}

CommandOutput recordOutput(std::string text, const LogoDTO& record, bool changed) {
    CommandOutput output;
    output.text = std::move(text);
    output.json = jsonOutput(record.toJson());
    output.didChangeSettings = changed;
    return output;
}

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Fills in as much as can be learned and leaves the rest absent. Without a logo only hasLogo is
// set; with one whose bytes do not come back, hasLogo stays true but path, bytes and pixels are
// empty; with bytes whose pixel size cannot be told, only width and height are missing. logoLine
// relies on these gaps.
LogoDTO logoRecord(const BrandingLogoStore& store) {
    LogoDTO record;
    record.hasLogo = store.hasLogo();
    if (!record.hasLogo) return record;
    const std::optional<std::vector<std::uint8_t>> png = store.pngData();
    if (!png) return record;
    record.path = store.fileURL().string();
    record.bytes = static_cast<std::int64_t>(png->size());
    if (const auto size = BrandingLogoStore::pixelSize(*png)) {
        record.width = size->width;
        record.height = size->height;
    }
    return record;
}

std::string logoLine(const LogoDTO& record) {
    // Path and bytes are tested as well as hasLogo because both are dereferenced below, and
    // logoRecord can leave them empty.
    if (!record.hasLogo || !record.path || !record.bytes) return "No logo set.";
    // Width and height are shown together or not at all: 512 and 256 give "512×256", while a
    // missing one gives "?".
    const std::string pixels = record.width && record.height
                                   ? std::to_string(*record.width) + "\u00D7" +
                                         std::to_string(*record.height)
                                   : "?";
    return *record.path + " \u00B7 " + pixels + " \u00B7 " + sizeText(*record.bytes);
}

CommandSpec logoGroup() {
    auto show = readOnly(database("show", "Show the logo's file, its pixels and its size."));
    show.discussion =
        "Prints the path of the stored PNG, its width and height in pixels and its size, or "
        "\"No logo set.\"\n\n" +
        examples({" logo show", " logo show --json      # hasLogo, path, bytes, width, height"});

    auto set = readOnly(database("set", "Copy an image in as the logo on PDF and HTML exports.",
                                 {positional("file", "The image file.", true)}));
    set.discussion =
        "Takes a PNG, JPEG or HEIC file and stores a copy, scaled to at most " +
        std::to_string(BrandingLogoStore::maxPixelSize) +
        " pixels on its longest side. The file you give is left alone. An SVG is refused: save "
        "it as a PNG first.\n\n" +
        examples({" logo set logo.png",
                  " logo set logo.png --json   # hasLogo, path, bytes, width, height"});

    auto remove = readOnly(database("remove", "Remove the logo from PDF and HTML exports."));
    remove.discussion =
        "Deletes the stored copy of the logo, not the image it was set from. With no logo set it "
        "changes nothing.\n\n" +
        examples({" logo remove", " logo remove --json    # \"hasLogo\": false"});

    // The three specs are moved from here, so their discussions have to be complete before this
    // call. The last argument makes `show` the verb that runs when none is given.
    auto spec = group("logo", "Show, set or remove the logo on PDF and HTML exports.",
                      {std::move(show), std::move(set), std::move(remove)}, "show");
    spec.usage = tool + " logo [<subcommand>]";
    spec.discussion =
        "The logo is kept as a PNG next to quib.sqlite, so it follows --data-dir. With no verb the "
        "logo is shown. The name and second line printed beside it are the settings export.name "
        "and export.second-line.\n\n" +
        examples({" logo                  # the logo's file and size, or \"No logo set.\"",
                  " logo set logo.png", " logo remove"});
    return spec;
}

CommandOutput logoShowBody(CLIContext& context, const ParsedCommand&) {
    return storeFailuresWorded([&] {
        const LogoDTO record = logoRecord(storeOf(context));
        return recordOutput(logoLine(record), record, false);
    });
}

// The checks run from the cheapest to the one that writes: a blank name, a missing file, an SVG,
// something odd at the store's own path, then an unreadable source. Nothing is stored until save,
// so a refusal before it leaves the old logo as it was.
CommandOutput logoSetBody(CLIContext& context, const ParsedCommand& command) {
    const std::string file = command.value("file").value_or("");
    if (casemapping::trimWhitespaceAndNewlines(file).empty()) {
        throw CLIError::usage("logo set needs an image file: " + std::string(toolName) +
                              " logo set <file>.");
    }
    return storeFailuresWorded([&] {
        const BrandingLogoStore store = storeOf(context);
        const fs::path source = locatedPath(
            file, ExportPlace{context.agentRuntime.currentDirectory, context.environment});
        std::error_code ignored;
        // The error_code form does not throw, and an error reads as false, so a path that cannot
        // be looked up is reported like a missing one. A directory does exist and passes here; the
        // regular file test further down refuses it.
        if (!fs::exists(source, ignored)) {
            throw CLIError::usage("No file at " + source.string() + ".");
        }
        // Judged by the extension alone, in either case: "logo.SVG" is refused like "logo.svg".
        if (loweredLogoWord(source.extension().string()) == ".svg") {
            throw CLIError::usage(
                "An SVG logo can only be set in the Quib app, which draws it; give a PNG, JPEG or "
                "HEIC.");
        }
        // The store writes over a file only; a link or a FIFO someone put at its name is
        // named here rather than told apart as a store that could not write.
        refuseAnythingButAFile(store.fileURL());
        // Has to be read before save replaces the stored file, or there would be nothing to
        // compare with.
        const std::optional<std::vector<std::uint8_t>> before = store.pngData();
        const std::string unreadable =
            source.string() + " is not an image Quib can read; give a PNG, JPEG or HEIC.";
        std::vector<std::uint8_t> stored;
        try {
            // Only a regular file: reading a FIFO would wait for a writer for ever.
            if (!fs::is_regular_file(source, ignored)) throw CLIError::usage(unreadable);
            // The text that is read lives until the end of this statement, so the span over it
            // stays valid while save runs. What save returns is kept for the comparison with the
            // earlier bytes.
            stored = store.save(bytesOf(readFile(source)));
        } catch (const FileError&) {
            throw CLIError::usage(unreadable);
        } catch (const BrandingLogoStore::Failure& failure) {
            // Only an unreadable image gets the sentence that names the source; the store's other
            // failures go on to storeFailuresWorded with their own words.
            if (failure.failure() == BrandingLogoStore::Failure::Case::unreadable) {
                throw CLIError::usage(unreadable);
            }
            throw;
        }
        LogoDTO record = logoRecord(store);
        // Compares the stored forms, not the files given, so two different sources that end up as
        // the same stored bytes count as unchanged. The save has run by then either way.
        if (before && *before == stored) {
            record.unchanged = true;
            return recordOutput("Unchanged: the logo is already this image.", record, false);
        }
        std::string text = "Set the logo from " + source.string();
        if (record.width && record.height) {
            text += " (" + std::to_string(*record.width) + "\u00D7" +
                    std::to_string(*record.height) + ")";
        }
        return recordOutput(text + ".", record, true);
    });
}

CommandOutput logoRemoveBody(CLIContext& context, const ParsedCommand&) {
    return storeFailuresWorded([&] {
        const BrandingLogoStore store = storeOf(context);
        if (!store.hasLogo()) {
            LogoDTO record = logoRecord(store);
            record.unchanged = true;
            return recordOutput("Unchanged: no logo is set.", record, false);
        }
        store.remove();
        // The record is read after the removal, so its JSON reports the state that is left.
        return recordOutput("Removed the logo.", logoRecord(store), true);
    });
}

}  // namespace quib::cli
