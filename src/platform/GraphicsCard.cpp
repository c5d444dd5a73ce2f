// GraphicsCard: the render-node probe.
#include "platform/GraphicsCard.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pyrelume::platform {

// Splits the decision in two: one function gathers the facts from /dev/dri and the environment,
// the other weighs them without touching the system. The variables can only turn a yes into a no;
// neither makes up for a missing render node.
bool GraphicsCardFrom(bool renderNode, const char* libglAlwaysSoftware, const char* galliumDriver) {
    // Mesa reads any value but an empty one or "0" (and "false") as "software".
    if (libglAlwaysSoftware != nullptr && *libglAlwaysSoftware != '\0' &&
        std::strcmp(libglAlwaysSoftware, "0") != 0 &&
        std::strcmp(libglAlwaysSoftware, "false") != 0)
        return false;
    if (galliumDriver != nullptr &&
        (std::strcmp(galliumDriver, "llvmpipe") == 0 ||
         std::strcmp(galliumDriver, "softpipe") == 0 || std::strcmp(galliumDriver, "swr") == 0))
        return false;
    return renderNode;
}

bool GraphicsCardPresent() {
    namespace fs = std::filesystem;
    bool renderNode = false;
    std::error_code ec;
    // Passing ec to both the constructor and increment keeps a missing or unreadable /dev/dri from
    // throwing: the loop ends with renderNode still false.
    for (fs::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
        // rfind from position 0 tests the prefix alone: renderD128 matches, card0 does not.
        if (it->path().filename().string().rfind("renderD", 0) == 0) {
            renderNode = true;
            break;
        }
    }
    return GraphicsCardFrom(renderNode, std::getenv("LIBGL_ALWAYS_SOFTWARE"),
                            std::getenv("GALLIUM_DRIVER"));
}

} // namespace pyrelume::platform
