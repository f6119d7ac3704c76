#pragma once
// libplist, loaded when a run first reads or writes a preferences file rather than by the
// dynamic loader at every start: a run without a settings file never touches it, and mapping
// it costs each run a fraction of a millisecond. The header gives the types and prototypes;
// the functions are found in the loaded library.
#include <plist/plist.h>

#include <memory>

namespace quib {

// Every libplist function this system calls. A new call is added here and nowhere else.
#define QUIB_PLIST_FUNCTIONS(X) \
    X(plist_array_append_item)  \
    X(plist_array_get_item)     \
    X(plist_array_get_size)     \
    X(plist_dict_new_iter)      \
    X(plist_dict_next_item)     \
    X(plist_dict_set_item)      \
    X(plist_free)               \
    X(plist_from_memory)        \
    X(plist_get_bool_val)       \
    X(plist_get_data_val)       \
    X(plist_get_date_val)       \
    X(plist_get_node_type)      \
    X(plist_get_real_val)       \
    X(plist_get_string_ptr)     \
    X(plist_get_uint_val)       \
    X(plist_new_array)          \
    X(plist_new_bool)           \
    X(plist_new_data)           \
    X(plist_new_date)           \
    X(plist_new_dict)           \
    X(plist_new_real)           \
    X(plist_new_string)         \
    X(plist_new_uint)           \
    X(plist_to_xml)             \
    X(plist_to_xml_free)

struct PlistLibrary {
#define QUIB_PLIST_MEMBER(name) decltype(&::name) name = nullptr;
    QUIB_PLIST_FUNCTIONS(QUIB_PLIST_MEMBER)
#undef QUIB_PLIST_MEMBER

    static constexpr const char* soname = "libplist-2.0.so.3";

    // The library of that name with every function above found in it, or nullptr when it
    // cannot be loaded or lacks one. A library that loads stays mapped for the life of the
    // process, whatever becomes of its table.
    static std::unique_ptr<const PlistLibrary> load(const char* file);
    // libplist, loaded on the first call from any thread; the same answer every time after.
    static const PlistLibrary* shared();
    // The shared library, or std::system_error (ELIBACC, naming the library) when it cannot
    // be loaded: to a caller, preferences that cannot be parsed for want of it are unreadable.
    static const PlistLibrary& require();
};

}  // namespace quib
