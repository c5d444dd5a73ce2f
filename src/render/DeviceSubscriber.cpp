// DeviceSubscriber: attachment to a render device.
#include "render/DeviceSubscriber.h"

#include "render/RenderDevice.h"

namespace pyrelume {

DeviceSubscriber::~DeviceSubscriber() {
    SetPublisher(nullptr);
}

void DeviceSubscriber::SetPublisher(RenderDevice* device) {
    // Naming the current device again returns here, without a detach and attach that would move
    // this subscriber to the end of its list.
    if (device == publisher_) return;
    if (publisher_ != nullptr) publisher_->Detach(this);
    publisher_ = nullptr;
    if (device != nullptr) {
        device->Attach(this);
        publisher_ = device;
    }
}

} // namespace pyrelume
