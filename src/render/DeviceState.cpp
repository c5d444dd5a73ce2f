// DeviceState: render-state settings of the device.
#include "render/DeviceState.h"

#include "render/RenderDevice.h"

namespace pyrelume {

// Initialized() is asked first, so the graphics layer is reached only once the render device
// reports itself initialised.
bool DeviceState::HasDevice() const {
    return device_.Initialized() && device_.Graphics().HasDevice();
}

void DeviceState::ApplySamplers() {
    GraphicsLayer& g = device_.Graphics();
    const std::uint32_t filter = antialiasedTextures_ ? FilterLinear : FilterPoint;
    // Mip filtering follows the texel filter unless mip mapping is off. With smooth textures and
    // mip mapping all three filters are FilterLinear; with mip mapping off the first two stay
    // FilterLinear and the mip filter becomes FilterNone, so the full-size level is used at every
    // distance.
    const std::uint32_t mip = !mipMapping_ ? FilterNone : filter;
    for (int s = 0; s < MaxTextureStages; ++s) {
        g.SetSamplerState(s, SamplerState::MagFilter, filter);
        g.SetSamplerState(s, SamplerState::MinFilter, filter);
        g.SetSamplerState(s, SamplerState::MipFilter, mip);
    }
}

void DeviceState::ApplyDepth() {
    // Read first and change only what differs from the setting.
    GraphicsLayer& g = device_.Graphics();
    std::uint32_t z = 0;
    // A failed read changes nothing. A value other than ZbTrue or ZbFalse matches neither test
    // below and is left as it is.
    if (!g.GetRenderState(RenderState::ZEnable, z)) return;
    if (z == ZbTrue && !depthBuffer_) g.SetRenderState(RenderState::ZEnable, ZbFalse);
    if (z == ZbFalse && depthBuffer_) g.SetRenderState(RenderState::ZEnable, ZbTrue);
}

void DeviceState::ApplyStates() {
    if (!HasDevice()) return;
    GraphicsLayer& g = device_.Graphics();
    ApplySamplers();
    g.SetRenderState(RenderState::DitherEnable, imageDithering_ ? 1 : 0);
    ApplyDepth();
    g.SetRenderState(RenderState::AntialiasedLineEnable, antialiasedLines_ ? 1 : 0);
    g.SetRenderState(RenderState::Lighting, lighting_ ? 1 : 0);
    g.SetRenderState(RenderState::SpecularEnable, specularLighting_ ? 1 : 0);
}

// The member is stored before ApplySamplers runs, because that method reads antialiasedTextures_
// and not the argument. The mip filter can change too, as it is derived from the same choice.
void DeviceState::SetAntialiasedTextures(bool value) {
    antialiasedTextures_ = value;
    if (HasDevice()) ApplySamplers();
}

void DeviceState::SetMipMapping(bool value) {
    mipMapping_ = value;
    if (HasDevice()) ApplySamplers();
}

void DeviceState::SetImageDithering(bool value) {
    imageDithering_ = value;
    if (HasDevice()) device_.Graphics().SetRenderState(RenderState::DitherEnable, value ? 1 : 0);
}

void DeviceState::SetDepthBuffer(bool value) {
    depthBuffer_ = value;
    if (HasDevice()) ApplyDepth();
}

void DeviceState::SetAntialiasedLines(bool value) {
    antialiasedLines_ = value;
    if (HasDevice())
        device_.Graphics().SetRenderState(RenderState::AntialiasedLineEnable, value ? 1 : 0);
}

void DeviceState::SetLighting(bool value) {
    lighting_ = value;
    if (HasDevice()) device_.Graphics().SetRenderState(RenderState::Lighting, value ? 1 : 0);
}

void DeviceState::SetSpecularLighting(bool value) {
    specularLighting_ = value;
    if (HasDevice()) device_.Graphics().SetRenderState(RenderState::SpecularEnable, value ? 1 : 0);
}

} // namespace pyrelume
