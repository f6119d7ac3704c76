#pragma once
// The steps every library table loaded on first use shares: open its files, find each function
// in them, and close them again when one is missing, so that a table is either complete or
// nothing.
#include <initializer_list>
#include <vector>

namespace quib {

class LibrarySet {
public:
    // Opens each file with RTLD_NOW | RTLD_LOCAL, in order; loaded() tells whether all opened.
    explicit LibrarySet(std::initializer_list<const char*> files);
    LibrarySet(const LibrarySet&) = delete;
    LibrarySet& operator=(const LibrarySet&) = delete;
    // Closes the files again unless keep() was called.
    ~LibrarySet();

    bool loaded() const { return loaded_; }

    // Looks the name up in each file and the libraries it brought with it, in order, and puts
    // the function's type back on what dlsym gives. False when no file has it.
    template <typename Function>
    bool resolve(Function*& slot, const char* name) const {
        slot = reinterpret_cast<Function*>(find(name));
        return slot != nullptr;
    }

    // The files stay mapped for the life of the process: the table's functions point into them.
    void keep() { kept_ = true; }

private:
    void* find(const char* name) const;

    std::vector<void*> handles_;
    bool loaded_ = true;
    bool kept_ = false;
};

}  // namespace quib
