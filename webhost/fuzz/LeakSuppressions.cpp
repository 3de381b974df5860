// LeakSanitizer's settings for the fuzz target, in force without any option. What is allocated
// with WebKit or fontconfig on the stack is theirs: their caches (fonts, style, names) are kept
// where the scan does not find them. The filter's own allocations are made outside them and
// stay reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt5WebKit.so\n";
}

// Every leak check would list the suppressions it used.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
