// DeviceState: the seven render-state settings applied once after the device is made.
//
// Texture filtering and mip filtering for all eight samplers, dithering, depth test,
// line antialiasing, lighting and specular lighting. Setting a property while the
// device exists applies it at once; otherwise it is only stored until ApplyStates.
//
// Relies on: RenderDevice and the graphics layer behind it.
#pragma once

namespace pyrelume {

class RenderDevice;

class DeviceState {
public:
    explicit DeviceState(RenderDevice& device) : device_(device) {}

    bool AntialiasedTextures() const { return antialiasedTextures_; }
    bool MipMapping() const { return mipMapping_; }
    bool ImageDithering() const { return imageDithering_; }
    bool DepthBuffer() const { return depthBuffer_; }
    bool AntialiasedLines() const { return antialiasedLines_; }
    bool Lighting() const { return lighting_; }
    bool SpecularLighting() const { return specularLighting_; }

    void SetAntialiasedTextures(bool value);
    void SetMipMapping(bool value);
    void SetImageDithering(bool value);
    void SetDepthBuffer(bool value);
    void SetAntialiasedLines(bool value);
    void SetLighting(bool value);
    void SetSpecularLighting(bool value);

    // Sets all seven states: samplers, dithering, depth test, antialiased lines,
    // lighting, specular lighting, in that order. Does nothing without a device.
    void ApplyStates();

private:
    bool HasDevice() const;
    void ApplySamplers();
    void ApplyDepth();

    RenderDevice& device_;
    bool antialiasedTextures_ = true;
    bool mipMapping_ = true;
    bool imageDithering_ = true;
    bool depthBuffer_ = true;
    bool antialiasedLines_ = true;
    bool lighting_ = false;
    bool specularLighting_ = true;
};

} // namespace pyrelume
