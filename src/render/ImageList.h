// ImageList: every picture of the show, loaded from the archive's picture records.
//
// Owns its images in load order. LoadFromArchive walks the archive's table and loads
// each picture record (type 1) as a new image, stopping at the first one that fails;
// the images loaded before it stay. Images are found by index or by name (ASCII
// letters compared without case).
//
// As a subscriber of the render device it frees every image when the device is
// finalised, passes device loss and reset on to the images, and never makes a notice
// fail.
//
// Relies on: Image, Archive, RenderDevice. Loading happens once, at device start.
#pragma once

#include "render/DeviceSubscriber.h"
#include "render/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pyrelume {

class Archive;
class RenderDevice;

class ImageList : public DeviceSubscriber {
public:
    // Called before each picture record is loaded. Key is the record's name, Index the
    // index the new image will get; Accept (true), Name (the record's name), Quality
    // (aqHigh) and AlphaLevel (alFull) may be changed: Accept false skips the record.
    using ImageArchiveLoadEvent =
        std::function<void(ImageList& Sender, const std::string& Key, int Index, bool& Accept,
                           std::string& Name, ImageQuality& Quality, AlphaLevel& AlphaLevel)>;

    // `publisher`: the device the images make their textures on (may be null).
    explicit ImageList(RenderDevice* publisher = nullptr);
    ~ImageList() override;

    bool MipMappping() const { return mipMappping_; }
    void SetMipMappping(bool value) { mipMappping_ = value; }
    ImageArchiveLoadEvent OnArchiveLoad;

    // Loads every picture record in table order; false when the archive cannot be
    // opened or a picture fails (later pictures are then not tried).
    bool LoadFromArchive(Archive& archive);
    // Adds one image from the named record; false (and no image added) when the record
    // is missing, is no picture, or does not load.
    bool AddFromArchive(std::string_view Key, Archive& archive, ImageQuality Quality,
                        AlphaLevel AlphaLevel);

    int Count() const { return static_cast<int>(images_.size()); }
    // Null for an index out of range.
    Image* ImageAt(int index) const;
    // The first image whose name equals `name` regardless of ASCII case; null if none.
    Image* ImageByName(std::string_view name) const;
    // Appends a new image with MipMapping = MipMappping.
    Image* AddImage();
    int IndexOfImage(const Image* image) const;
    // Frees the image at `index` and closes the gap; out of range does nothing.
    void RemoveImage(int index);
    void RemoveAll();

    bool HandleNotice(DeviceNotice notice) override;

private:
    std::vector<std::unique_ptr<Image>> images_;
    bool mipMappping_ = true;
};

} // namespace pyrelume
