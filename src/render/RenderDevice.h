// RenderDevice: the one graphics device of the show and its frame.
//
// Makes the device through the graphics layer (choosing the full-screen back-buffer
// format from the layer's display modes), clears, begins and ends the scene around the
// render event, presents, and takes the device through loss and reset. Subscribers
// (the canvas, the image list) hear of each step through notices, in the order they
// were attached; delivery stops at the first subscriber that answers false.
//
// Relies on: GraphicsLayer only. Single-threaded; nothing is allocated per frame.
#pragma once

#include "render/DeviceSubscriber.h"
#include "render/GraphicsLayer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace pyrelume {

// Order in which full-screen back-buffer formats are tried: 32-bit first or 16-bit first.
enum BitDepth : int { bdLow, bdHigh };

class RenderDevice {
public:
    using InitializeEvent = std::function<void(RenderDevice& sender, bool& success)>;
    using NotifyEvent = std::function<void(RenderDevice& sender)>;

    explicit RenderDevice(GraphicsLayer& graphics);
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;
    // Finalises the device when it is still initialised and detaches every subscriber.
    ~RenderDevice();

    // --- Settings ---
    // Width, Height, Windowed, VSync and HardwareTL may change at any time; while the
    // device is initialised a change resets it with the new values. BitDepth, Refresh,
    // DepthBuffer and WindowHandle change only while it is not initialised.
    int Width() const { return width_; }
    int Height() const { return height_; }
    BitDepth GetBitDepth() const { return bitDepth_; }
    int Refresh() const { return refresh_; }
    bool Windowed() const { return windowed_; }
    bool VSync() const { return vsync_; }
    bool HardwareTL() const { return hardwareTL_; }
    bool DepthBuffer() const { return depthBuffer_; }
    void* WindowHandle() const { return windowHandle_; }
    void SetWidth(int value);
    void SetHeight(int value);
    // Both at once: one reset of a running device instead of two.
    void SetSize(int width, int height);
    void SetBitDepth(BitDepth value);
    void SetRefresh(int value);
    void SetWindowed(bool value);
    void SetVSync(bool value);
    void SetHardwareTL(bool value);
    void SetDepthBuffer(bool value);
    // Null: the window the graphics layer was made for.
    void SetWindowHandle(void* value);

    // --- Events ---
    InitializeEvent OnInitialize; // once the device exists; may set success to false
    NotifyEvent OnFinalize;       // at the start of Finalize
    NotifyEvent OnRender;         // between the beginning and the end of the scene

    // --- Operations ---
    bool Initialize();
    bool Finalize();
    // One frame's drawing: clear (to a packed colour) when asked, begin the scene, the
    // render event, end the scene. False (and nothing done) without OnRender.
    bool Render(std::uint32_t clearColor, bool clear);
    // Shows the frame; handles a lost device.
    bool Flip();
    // Clears the back buffer (and with DepthBuffer the depth buffer) to a packed colour.
    bool Clear(std::uint32_t color);

    // --- State ---
    bool Initialized() const { return initialized_; }
    bool Lost() const { return lost_; }
    GraphicsLayer& Graphics() const { return graphics_; }
    const PresentParams& PresentParameters() const { return params_; }
    int SubscriberCount() const { return static_cast<int>(subscribers_.size()); }

    // The full-screen back-buffer format for a size and refresh rate (0: any) among the
    // layer's display modes, in the order BitDepth prescribes; Unknown when none fits.
    Format ChooseBackBufferFormat(int width, int height, int refreshHz) const;
    // The first depth format of BitDepth's list that the layer accepts with `display`.
    Format ChooseDepthFormat(Format display) const;

private:
    friend class DeviceSubscriber;
    void Attach(DeviceSubscriber* subscriber);
    void Detach(DeviceSubscriber* subscriber);
    // Sends a notice in list order; the answer of the last subscriber asked (true when
    // there is none).
    bool Notify(DeviceNotice notice);
    void BuildPresentParams();
    // A setting that the device presents with changed while it is initialised.
    void ResetForSettings();
    // Gives up the device and the adapter after a failed start.
    void ReleaseAll();

    GraphicsLayer& graphics_;
    int width_ = 640;
    int height_ = 480;
    BitDepth bitDepth_ = bdHigh;
    int refresh_ = 0;
    bool windowed_ = true;
    bool vsync_ = false;
    bool hardwareTL_ = true;
    bool depthBuffer_ = false;
    void* windowHandle_ = nullptr;

    bool initialized_ = false;
    bool lost_ = false;
    PresentParams params_;
    std::vector<DeviceSubscriber*> subscribers_;
};

} // namespace pyrelume
