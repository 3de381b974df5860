// Makes, or brings up to date, the registry of the media framework's plug-ins (GStreamer's)
// at the path given. The build runs it, so that the tests read that registry instead of
// scanning every plug-in again in each fresh home (useBuildMediaRegistry, MediaRegistry.h).
//   sv_make_media_registry <registry file>
// GStreamer is the one WebKit loads; where it is missing nothing scans, and nothing is made.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// GStreamer keeps its registry alive past exit; that is not ours to report.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: sv_make_media_registry <registry file>\n", stderr);
        return 2;
    }
    const char* registry = argv[1];
    ::setenv("GST_REGISTRY_1_0", registry, 1);
    // Checked against the plug-ins whatever the caller's environment says: a stale registry
    // is scanned again here, once, and never by a test.
    ::unsetenv("GST_REGISTRY_UPDATE");
    void* library = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW);
    if (!library) {
        std::printf("no GStreamer here (%s): no media registry to make\n", ::dlerror());
        return 0;
    }
    using InitCheck = int (*)(int*, char***, void**);
    const auto init = reinterpret_cast<InitCheck>(::dlsym(library, "gst_init_check"));
    if (!init || !init(nullptr, nullptr, nullptr)) {
        std::fputs("GStreamer did not start: no media registry made\n", stderr);
        return 1;
    }
    struct stat info {};
    if (::stat(registry, &info) != 0 || info.st_size == 0) {
        std::fprintf(stderr, "GStreamer wrote no registry at %s\n", registry);
        return 1;
    }
    return 0;
}
