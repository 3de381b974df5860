#include "testing/MediaRegistry.h"

#include <cstdlib>

namespace testing_support {

void useBuildMediaRegistry() {
    ::setenv("GST_REGISTRY_1_0", SV_MEDIA_REGISTRY, 1);
    // One that is there is taken as it is, never checked and written again: what one test's
    // home holds cannot change what the next one finds.
    ::setenv("GST_REGISTRY_UPDATE", "no", 1);
}

} // namespace testing_support
