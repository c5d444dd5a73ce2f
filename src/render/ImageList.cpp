// ImageList: the show's pictures, loaded from the archive and kept in load order.
#include "render/ImageList.h"

#include "archive/Archive.h"
#include "archive/ImageRecord.h"

namespace pyrelume {

namespace {

// Turns the archive's picture records into owned Image objects and carries device notices to them.
// LoadFromArchive lets OnArchiveLoad adjust or skip a record, then hands it to AddFromArchive,
// which appends the image through AddImage before loading its data and takes it out again on
// failure. An image's position in images_ is its index, so removals renumber the images after it.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Comparing the sizes first keeps b[i] in range and stops "sky" from matching "skyline".
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

} // namespace

ImageList::ImageList(RenderDevice* publisher) {
    SetPublisher(publisher);
}

ImageList::~ImageList() {
    RemoveAll();
}

bool ImageList::LoadFromArchive(Archive& archive) {
    if (!archive.EnsureOpen()) return false;
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i) {
        if (archive.RecordTypeAt(i) != ImageRecordType) continue;
        // The key stays fixed for the archive lookup, while the callback may change the separate
        // copy in name.
        const std::string key = archive.RecordNameAt(i);
        bool accept = true;
        std::string name = key;
        ImageQuality quality = aqHigh;
        AlphaLevel alphaLevel = alFull;
        if (OnArchiveLoad) OnArchiveLoad(*this, key, Count(), accept, name, quality, alphaLevel);
        if (!accept) continue;
        if (!AddFromArchive(key, archive, quality, alphaLevel)) return false;
        // AddFromArchive appended the new image at the end, so back() is that image; the name from
        // the callback replaces the key it was given there.
        images_.back()->SetName(std::move(name));
    }
    return true;
}

bool ImageList::AddFromArchive(std::string_view Key, Archive& archive, ImageQuality Quality,
                               AlphaLevel AlphaLevel) {
    if (!archive.EnsureOpen()) return false;
    const std::int32_t index = archive.FindRecord(Key);
    if (index < 0) return false;
    if (archive.RecordTypeAt(index) != ImageRecordType) return false;
    Image* image = AddImage();
    image->SetName(std::string(Key));
    image->SetQuality(Quality);
    image->SetAlphaLevel(AlphaLevel);
    if (!image->LoadFromRecord(Key, archive)) {
        // The image is already in the list when its load fails, so it is looked up and erased; the
        // pointer is dead afterwards.
        RemoveImage(IndexOfImage(image));
        return false;
    }
    return true;
}

Image* ImageList::ImageAt(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return images_[static_cast<std::size_t>(index)].get();
}

Image* ImageList::ImageByName(std::string_view name) const {
    for (const auto& image : images_)
        if (EqualNoCase(image->Name(), name)) return image.get();
    return nullptr;
}

// The list owns the image and the caller gets a plain pointer. Growth of the vector moves only the
// unique_ptrs, so pointers to images stay good until the image is removed.
Image* ImageList::AddImage() {
    auto image = std::make_unique<Image>(Publisher());
    image->SetMipMapping(mipMappping_);
    images_.push_back(std::move(image));
    return images_.back().get();
}

int ImageList::IndexOfImage(const Image* image) const {
    for (std::size_t i = 0; i < images_.size(); ++i)
        if (images_[i].get() == image) return static_cast<int>(i);
    return -1;
}

void ImageList::RemoveImage(int index) {
    if (index < 0 || index >= Count()) return;
    images_.erase(images_.begin() + index);
}

void ImageList::RemoveAll() {
    images_.clear();
}

bool ImageList::HandleNotice(DeviceNotice notice) {
    switch (notice) {
    case NoticeFinalize:
        RemoveAll();
        break;
    case NoticeLost:
        for (const auto& image : images_)
            if (image->TextureState() == tsReady) image->DeviceLost();
        break;
    // Just the images in state tsReleased are started again; one in another state is left as it
    // is.
    case NoticeReset:
        for (const auto& image : images_)
            if (image->TextureState() == tsReleased) image->InitializeTextures();
        break;
    default:
        break;
    }
    return true;
}

} // namespace pyrelume
