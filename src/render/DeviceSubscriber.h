// DeviceSubscriber: something that lives on a render device and follows its life.
//
// The device tells each subscriber, in the order they were attached, about every step
// of its life (made, finalised, lost, reset, scene begun, scene about to end). A
// subscriber answers true or false; the device stops at the first false answer.
// Attaching and detaching happen at start-up and shutdown, never per frame.
#pragma once

namespace pyrelume {

class RenderDevice;

enum DeviceNotice : int {
    NoticeInitialize = 256, // the device and its capabilities were obtained
    NoticeFinalize = 257,   // the device is about to be released
    NoticeLost = 258,       // the device was lost, or is about to be reset
    NoticeReset = 259,      // a reset after a loss or a settings change succeeded
    NoticeBeginScene = 260, // a scene has begun
    NoticeEndScene = 261,   // the scene is about to end
};

class DeviceSubscriber {
public:
    DeviceSubscriber() = default;
    DeviceSubscriber(const DeviceSubscriber&) = delete;
    DeviceSubscriber& operator=(const DeviceSubscriber&) = delete;
    // Detaches from the publisher.
    virtual ~DeviceSubscriber();

    // Attaches to `device` (at the end of its list), leaving the previous one first.
    // Null detaches.
    void SetPublisher(RenderDevice* device);
    RenderDevice* Publisher() const { return publisher_; }
    // The device this subscriber is attached to (null when none).
    RenderDevice* Device() const { return publisher_; }

    // One notice of the device; the answer decides whether delivery goes on.
    virtual bool HandleNotice(DeviceNotice notice) = 0;

private:
    friend class RenderDevice;
    RenderDevice* publisher_ = nullptr;
};

} // namespace pyrelume
