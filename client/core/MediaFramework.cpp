#include "core/MediaFramework.h"

#include <dlfcn.h>

namespace {

// WebKit links GStreamer: the library is looked up among those loaded, never loaded here.
void* loadedSymbol(const char* name) {
    void* library = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    void* symbol = library ? ::dlsym(library, name) : nullptr;
    if (library)
        ::dlclose(library); // drops the reference taken above; the library stays loaded
    return symbol;
}

} // namespace

MediaFrameworkStart::MediaFrameworkStart() {
    using InitCheck = int (*)(int*, char***, void**);
    if (auto init = reinterpret_cast<InitCheck>(loadedSymbol("gst_init_check")))
        m_thread = std::thread([init] { init(nullptr, nullptr, nullptr); }); // thread-safe, once
}

MediaFrameworkStart::~MediaFrameworkStart() {
    if (m_thread.joinable())
        m_thread.join();
}

void MediaFrameworkStart::leaveToTheProcessEnd() {
    if (m_thread.joinable())
        m_thread.detach();
}

bool MediaFrameworkStart::started() {
    using IsInitialized = int (*)();
    const auto initialized = reinterpret_cast<IsInitialized>(loadedSymbol("gst_is_initialized"));
    return initialized && initialized();
}
