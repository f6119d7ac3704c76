#pragma once
// Drawn documents read back with poppler's command-line tools: pages and information, texts
// with their boxes, fonts, images and rendered pixels; and an image to draw into them.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quib::testing {

inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
            out.append(chunk.data(), n);
        }
        ::pclose(pipe);
    }
    return out;
}

inline std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string pdfinfo(const std::filesystem::path& file) {
    return commandOutput("pdfinfo -enc UTF-8 " + quoted(file) + " 2>&1");
}

// The value of one line of pdfinfo's report ("Title", "Pages" …), or "" when it has none.
inline std::string infoLine(const std::string& report, const std::string& key) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            std::size_t start = key.size() + 1;
            while (start < line.size() && line[start] == ' ') ++start;
            return line.substr(start);
        }
    }
    return {};
}

// One word of pdftotext -bbox: its text, page and box in points from the top-left corner.
struct PdfWord {
    std::string text;
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

inline std::vector<PdfWord> pdfWords(const std::filesystem::path& file) {
    const std::string html =
        commandOutput("pdftotext -bbox -enc UTF-8 " + quoted(file) + " - 2>/dev/null");
    std::vector<PdfWord> words;
    static const std::regex wordLine(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    int page = 0;
    std::istringstream lines(html);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<page ") != std::string::npos) ++page;
        std::smatch match;
        if (std::regex_search(line, match, wordLine)) {
            std::string text = match[5].str();
            for (auto [entity, plain] : {std::pair<std::string, std::string>{"&amp;", "&"},
                                         {"&lt;", "<"},
                                         {"&gt;", ">"},
                                         {"&quot;", "\""}}) {
                for (std::size_t at; (at = text.find(entity)) != std::string::npos;) {
                    text.replace(at, entity.size(), plain);
                }
            }
            words.push_back({text, page, std::stod(match[1]), std::stod(match[2]),
                             std::stod(match[3]), std::stod(match[4])});
        }
    }
    return words;
}

inline std::string pdftext(const std::filesystem::path& file) {
    return commandOutput("pdftotext -enc UTF-8 " + quoted(file) + " - 2>/dev/null");
}

// pdffonts' table, one line per font after the two heading lines.
inline std::vector<std::string> pdffonts(const std::filesystem::path& file) {
    std::istringstream lines(commandOutput("pdffonts " + quoted(file) + " 2>&1"));
    std::vector<std::string> fonts;
    int row = 0;
    for (std::string line; std::getline(lines, line); ++row) {
        if (row >= 2 && !line.empty()) fonts.push_back(line);
    }
    return fonts;
}

// pdfimages -list, one line per image after the two heading lines.
inline std::vector<std::string> pdfimages(const std::filesystem::path& file) {
    std::istringstream lines(commandOutput("pdfimages -list " + quoted(file) + " 2>&1"));
    std::vector<std::string> images;
    int row = 0;
    for (std::string line; std::getline(lines, line); ++row) {
        if (row >= 2 && !line.empty()) images.push_back(line);
    }
    return images;
}

// A page rendered (page 1 at 72 dots per inch by default, so that a pixel is a point).
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              3;
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};

inline Picture pagePicture(const std::filesystem::path& file, int page, int dpi) {
    const std::string number = std::to_string(page);
    const std::string ppm =
        commandOutput("pdftoppm -r " + std::to_string(dpi) + " -f " + number + " -l " + number +
                      " -singlefile " + quoted(file) + " 2>/dev/null");
    Picture picture;
    std::istringstream in(ppm);
    std::string magic;
    int maximum = 0;
    in >> magic >> picture.width >> picture.height >> maximum;
    in.get();
    if (magic != "P6") return {};
    picture.rgb = ppm.substr(static_cast<std::size_t>(in.tellg()));
    return picture;
}

inline Picture firstPage(const std::filesystem::path& file, int dpi = 72) {
    return pagePicture(file, 1, dpi);
}

// How many clips the pages set, as poppler draws them into an SVG.
inline int clipsDrawn(const std::filesystem::path& file) {
    const std::filesystem::path svg = file.string() + ".svg";
    commandOutput("pdftocairo -svg " + quoted(file) + " " + quoted(svg) + " 2>&1");
    std::ifstream in(svg, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    for (std::size_t at = text.find("<clipPath"); at != std::string::npos;
         at = text.find("<clipPath", at + 1)) {
        ++count;
    }
    return count;
}

// A 4 × 2 PNG of one colour.
inline const std::string smallPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00"
    "\x00\x02\x08\x02\x00\x00\x00\xf0\xca\xea\x34\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63"
    "\x10\x68\xf8\x00\x47\x0c\xc8\x1c\x00\x95\x1a\x0c\x01\x96\x96\x70\xf4\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    73);

}  // namespace quib::testing
