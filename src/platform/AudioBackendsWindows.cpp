// AudioBackendsWindows: Windows' audio backends need no preparation.
#include "platform/AudioBackends.h"

namespace pyrelume::platform {

void PrepareAudioBackends() {}

void SilenceBackendReports() {}

} // namespace pyrelume::platform
