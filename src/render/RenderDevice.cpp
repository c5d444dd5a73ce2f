// RenderDevice: device life, frame sequence and recovery from a lost device.
#include "render/RenderDevice.h"

#include <algorithm>

namespace pyrelume {

namespace {

// Tried from left to right for bdHigh: the 32-bit formats come first, then the 16-bit ones as a
// fallback. ChooseBackBufferFormat walks exactly five entries, so this table and kLowFormats must
// both keep that length.
constexpr Format kHighFormats[] = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5,
                                   Format::A1R5G5B5, Format::X1R5G5B5};
constexpr Format kLowFormats[] = {Format::R5G6B5, Format::A1R5G5B5, Format::X1R5G5B5,
                                  Format::A8R8G8B8, Format::X8R8G8B8};
// ChooseDepthFormat walks exactly six entries of this table or of kLowDepth, so both must keep
// that length.
constexpr Format kHighDepth[] = {Format::D32,   Format::D24S8, Format::D24X4S4,
                                 Format::D24X8, Format::D15S1, Format::D16};
constexpr Format kLowDepth[] = {Format::D16,   Format::D15S1,   Format::D32,
                                Format::D24S8, Format::D24X4S4, Format::D24X8};

// Clear asks for the stencil flag only when this is true, since the other depth formats in the
// tables carry no stencil bits.
bool HasStencil(Format depth) {
    return depth == Format::D24S8 || depth == Format::D15S1 || depth == Format::D24X4S4;
}

} // namespace

RenderDevice::RenderDevice(GraphicsLayer& graphics) : graphics_(graphics) {}

RenderDevice::~RenderDevice() {
    // Finalize runs while the subscribers are still attached, so they hear NoticeFinalize before
    // their link to this object is cut below.
    if (initialized_) Finalize();
    for (DeviceSubscriber* s : subscribers_)
        s->publisher_ = nullptr;
    subscribers_.clear();
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void RenderDevice::SetWidth(int value) {
    if (value == width_) return;
    width_ = value;
    ResetForSettings();
}

void RenderDevice::SetHeight(int value) {
    if (value == height_) return;
    height_ = value;
    ResetForSettings();
}

void RenderDevice::SetSize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    ResetForSettings();
}

void RenderDevice::SetWindowed(bool value) {
    if (value == windowed_) return;
    windowed_ = value;
    ResetForSettings();
}

void RenderDevice::SetVSync(bool value) {
    if (value == vsync_) return;
    vsync_ = value;
    ResetForSettings();
}

void RenderDevice::SetHardwareTL(bool value) {
    if (value == hardwareTL_) return;
    hardwareTL_ = value;
    ResetForSettings();
}

void RenderDevice::SetBitDepth(BitDepth value) {
    if (!initialized_) bitDepth_ = value;
}

void RenderDevice::SetRefresh(int value) {
    if (!initialized_) refresh_ = value;
}

// Fixed while initialised because Clear pairs depthBuffer_ with params_.depthFormat, and both must
// describe the device that was actually made.
void RenderDevice::SetDepthBuffer(bool value) {
    if (!initialized_) depthBuffer_ = value;
}

void RenderDevice::SetWindowHandle(void* value) {
    if (!initialized_) windowHandle_ = value;
}

void RenderDevice::ResetForSettings() {
    if (!initialized_) return;
    // A device already lost has sent its NoticeLost, so it is not sent again; subscribers get one
    // NoticeLost before each NoticeReset.
    if (!lost_) {
        Notify(NoticeLost);
        lost_ = true;
    }
    // Rebuilt before the attempt and kept even if it fails: after a change from 640 to 800 wide
    // with a failed Reset, the later Reset in Flip still uses 800.
    BuildPresentParams();
    if (graphics_.Reset(params_) == DeviceStatus::Ok) {
        Notify(NoticeReset);
        lost_ = false;
    }
    // Otherwise the device stays lost; Flip resets it once the layer allows.
}

// ---------------------------------------------------------------------------
// Subscribers
// ---------------------------------------------------------------------------

void RenderDevice::Attach(DeviceSubscriber* subscriber) {
    // A second Attach of the same subscriber is ignored, so it keeps its place in the order and
    // hears each notice once.
    if (std::find(subscribers_.begin(), subscribers_.end(), subscriber) == subscribers_.end())
        subscribers_.push_back(subscriber);
}

void RenderDevice::Detach(DeviceSubscriber* subscriber) {
    subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), subscriber),
                       subscribers_.end());
}

bool RenderDevice::Notify(DeviceNotice notice) {
    bool result = true;
    // By index: a subscriber may detach itself while it handles the notice.
    for (std::size_t i = 0; i < subscribers_.size(); ++i) {
        result = subscribers_[i]->HandleNotice(notice);
        if (!result) break;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Format choice and presentation parameters
// ---------------------------------------------------------------------------

Format RenderDevice::ChooseBackBufferFormat(int width, int height, int refreshHz) const {
    const Format* list = bitDepth_ == bdHigh ? kHighFormats : kLowFormats;
    const int count = graphics_.DisplayModeCount();
    // Formats are the outer loop, so preference beats the order of the modes. With bdHigh, any
    // refresh rate and 800x600 listed first as R5G6B5 and then as X8R8G8B8, the pass for A8R8G8B8
    // finds nothing and the next one returns X8R8G8B8.
    for (int c = 0; c < 5; ++c) {
        for (int i = 0; i < count; ++i) {
            DisplayMode mode;
            if (!graphics_.GetDisplayMode(i, mode) || mode.format != list[c]) continue;
            if (mode.width == width && mode.height == height &&
                (refreshHz == 0 || mode.refreshHz == refreshHz))
                return list[c];
        }
    }
    return Format::Unknown;
}

Format RenderDevice::ChooseDepthFormat(Format display) const {
    const Format* list = bitDepth_ == bdHigh ? kHighDepth : kLowDepth;
    for (int i = 0; i < 6; ++i) {
        if (graphics_.CheckDepthFormat(display, list[i])) return list[i];
    }
    return Format::Unknown;
}

void RenderDevice::BuildPresentParams() {
    params_ = PresentParams{};
    params_.backBufferWidth = width_;
    params_.backBufferHeight = height_;
    // A window takes the display's current format; only full screen searches the mode list, and
    // gets Unknown when no mode fits.
    params_.backBufferFormat = windowed_ ? graphics_.CurrentDisplayFormat()
                                         : ChooseBackBufferFormat(width_, height_, refresh_);
    params_.windowed = windowed_;
    params_.vsync = vsync_;
    params_.window = windowHandle_;
    params_.refreshHz = refresh_;
    if (depthBuffer_) {
        params_.depthBuffer = true;
        // Must come after backBufferFormat is set, because the depth format is checked against it.
        params_.depthFormat = ChooseDepthFormat(params_.backBufferFormat);
    }
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void RenderDevice::ReleaseAll() {
    graphics_.ReleaseDevice();
    graphics_.CloseAdapter();
    initialized_ = false;
}

bool RenderDevice::Initialize() {
    if (initialized_ || graphics_.IsAdapterOpen() || graphics_.HasDevice()) return false;
    if (!graphics_.OpenAdapter()) return false;
    BuildPresentParams();

    bool made = false;
    if (hardwareTL_) made = graphics_.CreateDevice(params_, VertexProcessing::Hardware);
    // Reached both when hardware processing is switched off and when the hardware attempt failed.
    if (!made) made = graphics_.CreateDevice(params_, VertexProcessing::Software);
    bool success = made && graphics_.ReadCaps();
    lost_ = false;
    // Set before the notice goes out, because Finalize does nothing unless it is true, and a
    // refused notice relies on Finalize to release the device.
    initialized_ = success;
    if (!success) {
        // Leave nothing behind, so that a later Initialize can try again.
        ReleaseAll();
        return false;
    }

    success = Notify(NoticeInitialize);
    if (!success) Finalize();
    // The event fires even when a subscriber refused; the handler then sees success as false and
    // the device already released.
    if (OnInitialize) {
        OnInitialize(*this, success);
        if (!success) Finalize(); // nothing to do when the notice already finalised
    }
    return success;
}

bool RenderDevice::Finalize() {
    if (!initialized_) return false;
    if (OnFinalize) OnFinalize(*this);
    // The event and the notice run while the device still exists, so resources can be released on
    // it. The answer is ignored: ReleaseAll follows either way.
    Notify(NoticeFinalize);
    ReleaseAll();
    lost_ = false;
    return true;
}

bool RenderDevice::Clear(std::uint32_t color) {
    if (!initialized_) return false;
    std::uint32_t flags = ClearTarget;
    if (depthBuffer_) {
        flags |= ClearZBuffer;
        if (HasStencil(params_.depthFormat)) flags |= ClearStencil;
    }
    return graphics_.Clear(flags, DeviceColorFromPacked(color), 1.0f, 0);
}

bool RenderDevice::Render(std::uint32_t clearColor, bool clear) {
    if (!initialized_ || !OnRender) return false;
    // A failed clear ends the frame before BeginScene, so no scene is left open.
    if (clear && !Clear(clearColor)) return false;
    if (!graphics_.BeginScene()) return false;
    Notify(NoticeBeginScene);
    OnRender(*this);
    // Sent before EndScene, so subscribers can still draw inside the scene.
    Notify(NoticeEndScene);
    return graphics_.EndScene();
}

bool RenderDevice::Flip() {
    if (!initialized_) return false;
    DeviceStatus r = graphics_.Present();
    if (r == DeviceStatus::DeviceLost) {
        if (!lost_) {
            Notify(NoticeLost);
            lost_ = true;
        }
        // If the device is still lost, nothing more happens and Flip returns false; the next call
        // asks again. Only DeviceNotReset leads to a Reset.
        r = graphics_.TestCooperativeLevel();
        if (r == DeviceStatus::DeviceNotReset) {
            r = graphics_.Reset(params_);
            if (r == DeviceStatus::Ok && lost_) {
                Notify(NoticeReset);
                lost_ = false;
            }
        }
    }
    // r may come from Present, or from TestCooperativeLevel or Reset in the block above, so a
    // driver error during recovery is handled here as well.
    if (r == DeviceStatus::DriverInternalError) {
        // A reset throws away the subscribers' dynamic buffers, so they hear of it as
        // of any other reset.
        if (!lost_) {
            Notify(NoticeLost);
            lost_ = true;
        }
        r = graphics_.Reset(params_);
        if (r == DeviceStatus::Ok) {
            Notify(NoticeReset);
            lost_ = false;
        } else {
            // Unlike a lost device, which waits for a later Flip, a failed reset here gives the
            // device up, and Initialize is needed to start again.
            Finalize();
        }
    }
    // Also true when Present failed but a Reset in this same call succeeded.
    return r == DeviceStatus::Ok;
}

} // namespace pyrelume
