#include "EffectLookCheck.h"

#include "ContentBuild.h"
#include "RecordContent.h"

#include "archive/ImageRecord.h"

namespace pyrekit {

namespace {

// The archive's first picture as a sheet of the default content's layout: one texture
// of whole 32 x 32 patterns. False when it has none or another layout.
bool ArchiveSheet(pyrelume::Archive& archive, ContentPicture& sheet) {
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i) {
        if (archive.RecordTypeAt(i) != pyrelume::ImageRecordType) continue;
        std::vector<std::uint8_t> data;
        std::string error;
        ContentPicture picture;
        if (!archive.LoadRecordAt(i, data) ||
            !pyrelume::DecodeImageRecord(data, picture.Header, picture.Rgba, error))
            return false;
        const pyrelume::ImageRecordHeader& h = picture.Header;
        picture.Width = h.TextureWidth;
        picture.Height = h.TextureHeight;
        const int perRow = h.TextureWidth / ParticlePatternSize;
        if (h.TextureCount != 1 || h.PatternWidth != ParticlePatternSize ||
            h.PatternHeight != ParticlePatternSize || h.PatternCount < 1 ||
            h.PatternCount > perRow * (h.TextureHeight / ParticlePatternSize))
            return false;
        sheet = std::move(picture);
        return true;
    }
    return false;
}

} // namespace

EffectLookCheck::EffectLookCheck(pyrelume::Archive* archive, const std::string& label,
                                 bool compare) {
    // Drawing the default sheet takes longer than measuring a dozen effects: an archive
    // built from the default content holds it already.
    if (archive == nullptr || !ArchiveSheet(*archive, sheet_)) sheet_ = MakeParticleSheet();
    if (archive == nullptr || !compare) return;
    std::vector<std::uint8_t> data;
    for (std::int32_t i = 0; i < archive->RecordCount(); ++i) {
        const std::string name = archive->RecordNameAt(i);
        if (!ShowLoadsEffect(name) || !archive->LoadRecordAt(i, data) ||
            data.size() != pyrelume::EffectSettingsSize)
            continue;
        const pyrelume::EffectSettings settings = pyrelume::DecodeEffectSettings(data);
        others_.push_back({name,
                           pyrelume::EncodeEffectSettings(settings),
                           {label + ":" + name, MeasureEffectLook(settings, sheet_)}});
    }
}

std::vector<std::string> EffectLookCheck::Warnings(const pyrelume::EffectSettings& settings,
                                                   const std::string& file) const {
    return Warnings(settings, MeasureEffectLook(settings, sheet_), file);
}

std::vector<std::string> EffectLookCheck::Warnings(const pyrelume::EffectSettings& settings,
                                                   const EffectLook& look,
                                                   const std::string& file) const {
    // The archive's own record of this effect is an older version of it, and a record
    // of the same bytes is the effect itself: neither is another effect that looks like
    // it.
    const std::string record = EffectRecordName(file);
    const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(settings);
    std::vector<NamedLook> others;
    for (const Other& other : others_)
        if (other.Record != record && other.Bytes != bytes) others.push_back(other.Look);
    return LookWarnings({{file, look}}, others);
}

} // namespace pyrekit
