// ResourceLimitsWindows: a process cannot limit itself this way here.
#include "ResourceLimits.h"

namespace pyrelume::testing {

AddressSpaceBound::AddressSpaceBound(std::size_t) {}
AddressSpaceBound::~AddressSpaceBound() = default;
bool AddressSpaceBound::Available() {
    return false;
}

FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;
bool FileSizeLimit::Available() {
    return false;
}

} // namespace pyrelume::testing
