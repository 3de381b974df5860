// A library with both registration exports; each leaves a mark in the environment.
#include <cstdlib>

extern "C" long DllRegisterServer() {
    setenv("TESSALY_TEST_EXPORT", "register", 1);
    return 0;
}

extern "C" long DllUnregisterServer() {
    setenv("TESSALY_TEST_EXPORT", "unregister", 1);
    return 0;
}
