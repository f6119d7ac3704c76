# Turns a text file into a C++ source whose function returns the file's bytes exactly.
# Arguments: INPUT (the file), OUTPUT (the source to write), FUNCTION (quib:: name).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the one long line every 32 bytes so compilers and editors stay comfortable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT} at build time; edit that file instead.
#include <cstddef>
#include <string_view>

namespace quib {
namespace {
const unsigned char kBytes[] = {
${bytes}
0x00};
}  // namespace

std::string_view ${FUNCTION}() {
    return {reinterpret_cast<const char*>(kBytes), std::size_t{${size}}};
}

}  // namespace quib
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
