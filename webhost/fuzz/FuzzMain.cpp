// libFuzzer entry for the editor's filter, in an application on the offscreen platform.
#include "EditorFilterFuzz.h"

#include <QApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "holbrin_fuzz_editor_filter";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    editor_fuzz::filterOne(data, size);
    return 0;
}
