/*
 * Judges a record by checking its bytes against what its name and type promise, and gives the
 * answer as one line of text, empty when nothing is wrong. RecordContentProblem makes the
 * decision: it tries the effect, picture and sound rules in a fixed order, and the first rule that
 * applies settles the result. The format knowledge comes from the show's own decoders and name
 * rules and from the effect compiler's ranges; only the sound openings are spelled out here. The
 * functions share no state, so they can be called in any order.
 */
#include "RecordContent.h"

#include "FxCompile.h"

#include "archive/ImageRecord.h"
#include "particles/EffectSettings.h"
#include "particles/ParticleManager.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cstring>

namespace pyrekit {

namespace {

bool StartsWith(const std::vector<std::uint8_t>& data, std::size_t at, const char* magic) {
    // The length comes from strlen, so a magic can't contain a NUL byte. The size test must come
    // first: it keeps memcmp inside the data, and a record too short for the magic simply doesn't
    // match.
    const std::size_t n = std::strlen(magic);
    return data.size() >= at + n && std::memcmp(data.data() + at, magic, n) == 0;
}

// The show hands sound records to the mixer by their name's kind; these are the
// openings of the formats the mixer plays.
std::string SoundProblem(const std::string& name, const std::vector<std::uint8_t>& data) {
    auto said = [](const char* kind) {
        return std::string("does not start like ") + kind + " data";
    };
    // Bytes 4 to 7 of a RIFF file hold its length, which varies, so they are skipped between the
    // two tags.
    if (EndsWithNoCase(name, ".wav"))
        return StartsWith(data, 0, "RIFF") && StartsWith(data, 8, "WAVE") ? "" : said("WAV");
    if (EndsWithNoCase(name, ".ogg")) return StartsWith(data, 0, "OggS") ? "" : said("Ogg");
    if (EndsWithNoCase(name, ".mp3")) {
        // An MPEG frame opens with eleven set bits: 0xFF, then the top three bits of the next
        // byte. For example, FF FB passes, since FB & E0 is E0. Files that open with a tag instead
        // are caught by "ID3".
        const bool frame = data.size() >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0;
        return frame || StartsWith(data, 0, "ID3") ? "" : said("MP3");
    }
    if (EndsWithNoCase(name, ".xm"))
        return StartsWith(data, 0, "Extended Module:") ? "" : said("an XM module");
    if (EndsWithNoCase(name, ".it")) return StartsWith(data, 0, "IMPM") ? "" : said("an IT module");
    if (EndsWithNoCase(name, ".s3m"))
        return StartsWith(data, 44, "SCRM") ? "" : said("an S3M module");
    if (EndsWithNoCase(name, ".mtm"))
        return StartsWith(data, 0, "MTM") ? "" : said("an MTM module");
    // MOD (no signature worth the name), UMX and MO3: the mixer decides.
    return "";
}

} // namespace

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char a = text[text.size() - suffix.size() + i], b = suffix[i];
        // Folds ASCII letters only, so the result doesn't depend on the locale.
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::int64_t PicturePatternCount(const std::vector<std::uint8_t>& data) {
    pyrelume::ImageRecordHeader h;
    if (!pyrelume::ParseImageRecordHeader(data.data(), data.size(), h)) return -1;
    // A count stated in the header wins; otherwise it is worked out from a grid. With 256 x 128
    // textures, 64 x 64 patterns and 2 textures, that is 4 * 2 * 2 = 16. A missing pattern size
    // means the whole texture, and division drops partial patterns at the edges.
    if (h.PatternCount > 0) return h.PatternCount;
    const std::int64_t pw = h.PatternWidth > 0 ? h.PatternWidth : h.TextureWidth;
    const std::int64_t ph = h.PatternHeight > 0 ? h.PatternHeight : h.TextureHeight;
    if (pw <= 0 || ph <= 0) return 0;
    return (h.TextureWidth / pw) * (h.TextureHeight / ph) * std::max(h.TextureCount, 0);
}

bool ShowLoadsEffect(const std::string& name) {
    return pyrelume::ParticleManager::IsTemplateName(name);
}

std::string LoadedEffectName(const std::string& name) {
    if (ShowLoadsEffect(name)) return name;
    if (EndsWithNoCase(name, ".pss")) return name.substr(0, name.size() - 4) + ".pss";
    return name + ".pss";
}

bool IsEffectRecord(const std::vector<std::uint8_t>& data) {
    FxError error;
    // The size is tested first, so only data of exactly the record's length is decoded.
    return data.size() == pyrelume::EffectSettingsSize &&
           CheckEffectSettings(pyrelume::DecodeEffectSettings(data), error);
}

std::string RecordContentProblem(const std::string& name, std::int32_t recordType,
                                 const std::vector<std::uint8_t>& data) {
    // Runs before the size check below, so a ".PSS" name gets the renaming advice even if its data
    // is also bad.
    if (recordType != pyrelume::ImageRecordType && !ShowLoadsEffect(name) &&
        (EndsWithNoCase(name, ".pss") || IsEffectRecord(data)))
        return "the show will not load this effect: it loads effects only from names ending "
               "in '.pss', in lower case (name it '" +
               LoadedEffectName(name) + "')";
    // The name is tested before the type, so a picture-type record with this ending is still
    // judged as an effect.
    if (EndsWithNoCase(name, ".pss")) {
        if (data.size() != pyrelume::EffectSettingsSize)
            return std::to_string(data.size()) + " bytes; an effect record has " +
                   std::to_string(pyrelume::EffectSettingsSize) +
                   " (is this a source? see 'pyrekit fx compile')";
        FxError error;
        if (!CheckEffectSettings(pyrelume::DecodeEffectSettings(data), error))
            return "effect " + error.Field + ": " + error.Message;
        return "";
    }
    if (recordType == pyrelume::ImageRecordType) {
        pyrelume::ImageRecordHeader header;
        std::vector<std::uint8_t> rgba;
        std::string error;
        if (!pyrelume::DecodeImageRecord(data, header, rgba, error))
            return "picture record does not decode: " + error;
        return "";
    }
    if (EndsWithNoCase(name, ".image"))
        return "named like a picture but of type " + std::to_string(recordType) +
               " (pictures are type 1: add it with --type 1)";
    if (pyrelume::SoundSystem::SoundKind(name) != pyrelume::skNone) return SoundProblem(name, data);
    return "";
}

} // namespace pyrekit
