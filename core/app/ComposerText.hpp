#pragma once
// The composer counts positions in user-perceived characters and compares names without
// regard to case, accents or width, one character at a time so a match can be mapped back
// onto the name as typed. ASCII text takes a fast path with the same answers as ICU's.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class ComposerText {
public:
    // Byte offsets of the character boundaries of `text`: one more than its characters,
    // the first 0 and the last the text's size. Malformed UTF-8 breaks as ICU reads it.
    static std::vector<std::size_t> boundaries(std::string_view text);
    static std::size_t count(std::string_view text) { return boundaries(text).size() - 1; }

    // What the platform classes as white space (line breaks included) and as a letter or a
    // number, by the character's first scalar.
    static bool isWhitespace(std::string_view character);
    static bool isLetterOrNumber(std::string_view character);

    // Canonical decomposition, combining marks dropped, case folded, full- and half-width
    // forms mapped to their ordinary forms, recomposed: the form two texts are compared in.
    static std::string fold(std::string_view text);

    // While one lives, the calling thread skips the ASCII fast paths (the tests hold both
    // paths to the same answers).
    class IcuOnly {
    public:
        IcuOnly();
        ~IcuOnly();
        IcuOnly(const IcuOnly&) = delete;
        IcuOnly& operator=(const IcuOnly&) = delete;

    private:
        bool before_;
    };

    // Whether the fast path may serve `text`: ASCII without CR (CR LF is one character).
    static bool fastPath(std::string_view text);
};

}  // namespace quib
