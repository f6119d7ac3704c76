// The font configuration lives for the whole process by design. fontconfig keeps the pointers
// inside the fonts it read in a form the leak checker cannot follow, so what it allocated
// while adding the two families' files reads as leaked at exit. fontconfig is built without
// frame pointers, so the checker's stacks end inside it and only the library can be named.
// cairo, pango, glib and this code are still checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
