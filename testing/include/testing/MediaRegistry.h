#pragma once
// The registry of the media framework's plug-ins (GStreamer's) that the build makes for the
// tests (testing/MakeMediaRegistry.cpp).

namespace testing_support {

// Points this process, and every program it starts, at that registry, taken as it is: in a
// test's fresh home each of them would otherwise scan every plug-in again, a minute a process
// on a busy machine. For the start of a test's main(), before any thread.
void useBuildMediaRegistry();

} // namespace testing_support
