#pragma once
// A PDF that could not be drawn: the drawing libraries did not load, or the PDF surface ended
// in an error. Apart from FileError, which is the file system's failure to store the bytes.
#include <stdexcept>

namespace quib {

class DrawingError : public std::runtime_error {
public:
    DrawingError();
    static constexpr const char* message = "The PDF could not be drawn.";
};

}  // namespace quib
