// LeakSanitizer's settings for the fuzz target, in force without any option.
//
// An allocation keeps two frames: the allocator and its caller. So a suppression by library
// below matches memory that library allocated itself, and never an allocation of the filter's
// own, whatever called the filter (WebKit calls into it: its page's hooks, its requests).
//
// WebKit and fontconfig keep their caches (fonts, style, names) where the scan does not find
// them. glib drops its table of quarks when the table grows (readers may still hold it): the
// first one, made as glib starts, then reads as a leak of 16 KiB.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt5WebKit.so\n"
           "leak:g_malloc\n";
}

// Every leak check would list the suppressions it used.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0:malloc_context_size=2";
}
