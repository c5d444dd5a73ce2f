/*
 * Builds in memory the list of records that make up the show's content: pictures and sounds made
 * in code, and effects compiled from a source folder. Each effect is encoded to bytes, run through
 * a simulated launch to estimate its drawing load, and measured for its look. The looks travel
 * with the records, so a later pass over the finished list can turn them into warnings. Failures
 * come back as false plus an error text, and the calls share no state of their own.
 */
#include "ContentBuild.h"

#include "Command.h"
#include "ContentFiles.h"
#include "ContentBurstSounds.h"
#include "ContentPictures.h"
#include "ContentSound.h"
#include "FxCompile.h"
#include "PngFile.h"

#include "archive/ArchiveWriter.h"
#include "archive/ImageRecordWriter.h"
#include "particles/ParticleSystem.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace pyrekit {

namespace fs = std::filesystem;

namespace {

// The screen the show draws on.
constexpr int ScreenWidth = 1024;
// With the 32-pixel margin used below, particles count towards the load from -32 to 1056 across
// and from -32 to 800 down.
constexpr int ScreenHeight = 768;

// Sets the same fields on every successful call and leaves the effect fields alone, so the caller
// can refill one record for picture after picture.
bool PictureRecord(const char* name, const ContentPicture& picture, bool drawnEveryFrame,
                   ContentRecord& record, std::string& error) {
    record.Name = name;
    record.RecordType = std::uint16_t(pyrelume::ImageRecordType);
    if (!pyrelume::BuildImageRecord(picture.Header, picture.Rgba, record.Data, error)) {
        error = std::string(name) + ": " + error;
        return false;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%d x %d", picture.Width, picture.Height);
    record.Summary = line;
    // Widened before multiplying, so the product is 64-bit: 1024 x 768 gives 786432. The particle
    // sheet passes false and gets 0, since its drawing is counted through each effect's
    // PixelSeconds.
    record.DrawnPixels = drawnEveryFrame ? std::int64_t(picture.Width) * picture.Height : 0;
    return true;
}

// Changes A to Z alone, whatever the locale; the bytes of UTF-8 letters pass through untouched.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

} // namespace

// Drops the folder and the last extension: "effects/Willow.fx" becomes "willow.pss".
std::string EffectRecordName(const std::string& file) {
    // The show keeps template names in lower case; store them that way.
    return LowerAscii(fs::path(file).stem().string()) + ".pss";
}

// ---------------------------------------------------------------------------------
// Gathering the records
// ---------------------------------------------------------------------------------
bool GatherContent(const std::string& sourceDir, std::vector<ContentRecord>& records,
                   std::string& error) {
    // A failure among the effects leaves this list empty, but a failing picture can leave earlier
    // pictures in it, so use the list only after true.
    records.clear();
    const fs::path effectsDir = fs::path(sourceDir) / "effects";
    std::error_code ec;
    if (!fs::is_directory(effectsDir, ec)) {
        error = effectsDir.string() + ": no such folder (effect sources go there as *.fx)";
        return false;
    }
    std::vector<fs::path> sources;
    for (const fs::directory_entry& entry : fs::directory_iterator(effectsDir, ec))
        if (entry.path().extension() == ".fx") sources.push_back(entry.path());
    // Must come before the empty check, or a folder that cannot be opened would be reported as one
    // without sources.
    if (ec) {
        error = effectsDir.string() + ": " + ec.message();
        return false;
    }
    if (sources.empty()) {
        error = effectsDir.string() + ": no effect sources (*.fx); the show needs at least one";
        return false;
    }
    // Directory order is unspecified; sorting keeps the order of the effect records the same from
    // run to run.
    std::sort(sources.begin(), sources.end());

    // Effects first: a rejected source fails the build before any picture is drawn.
    std::vector<ContentRecord> effects;
    std::vector<std::string> names;
    const ContentPicture sheet = MakeParticleSheet();
    for (const fs::path& source : sources) {
        pyrelume::EffectSettings settings;
        if (!CompileEffectFile(source.string(), settings, error)) return false;
        ContentRecord effect;
        effect.Name = EffectRecordName(source.string());
        // File names that differ only in case collide here: Willow.fx and willow.fx both give
        // willow.pss.
        if (std::find(names.begin(), names.end(), effect.Name) != names.end()) {
            error = source.string() + ": a second effect named " + effect.Name;
            return false;
        }
        names.push_back(effect.Name);
        const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(settings);
        effect.Data.assign(bytes.begin(), bytes.end());
        const EffectLoad load =
            EstimateEffectLoad(settings, ParticlePatternSize * ParticlePatternSize);
        char line[160];
        std::snprintf(line, sizeof line, "peak %d particles, %.1f s, %.2f Mpx*s",
                      load.PeakParticles, load.Seconds, load.PixelSeconds / 1e6);
        effect.Summary = line;
        effect.PixelSeconds = load.PixelSeconds;
        effect.IsEffect = true;
        effect.Look = MeasureEffectLook(settings, sheet);
        effect.Summary += "\n" + std::string(50, ' ') + DescribeLook(effect.Look);
        effects.push_back(std::move(effect));
    }

    ContentRecord record;
    if (!PictureRecord(ParticleSheetRecord, sheet, false, record, error)) return false;
    records.push_back(std::move(record));
    if (!PictureRecord(PalaceRecord, MakePalace(), true, record, error)) return false;
    records.push_back(std::move(record));
    if (!PictureRecord(LogoRecord, MakeLogo(), true, record, error)) return false;
    records.push_back(std::move(record));

    // Effects were compiled first but are stored after the three pictures, still in sorted order.
    for (ContentRecord& effect : effects)
        records.push_back(std::move(effect));

    ContentRecord sound;
    sound.Name = AmbientRecord;
    sound.Data = EncodeWav(MakeAmbientLoop(), AmbientChannels, AmbientSampleRate);
    char line[96];
    std::snprintf(line, sizeof line, "%d s loop, %d Hz, 16-bit, %d channels", AmbientSeconds,
                  AmbientSampleRate, AmbientChannels);
    sound.Summary = line;
    records.push_back(std::move(sound));

    // After the loop, which must stay the first sound record.
    for (BurstSound& burst : MakeBurstSounds()) {
        // A fresh record per burst. The sound is mono, so samples divided by the rate is its
        // length in seconds.
        ContentRecord record;
        record.Name = burst.RecordName;
        std::snprintf(line, sizeof line, "%.2f s burst sound, %d Hz, 16-bit, mono",
                      double(burst.Samples.size()) / AmbientSampleRate, AmbientSampleRate);
        record.Data = EncodeWav(burst.Samples, 1, AmbientSampleRate);
        record.Summary = line;
        records.push_back(std::move(record));
    }
    return true;
}

std::vector<std::string> ContentWarnings(const std::vector<ContentRecord>& records) {
    std::vector<NamedLook> looks;
    for (const ContentRecord& r : records)
        if (r.IsEffect) looks.push_back({r.Name, r.Look});
    return LookWarnings(looks);
}

// ---------------------------------------------------------------------------------
// Load estimate
// ---------------------------------------------------------------------------------
EffectLoad EstimateEffectLoad(const pyrelume::EffectSettings& settings, int spritePixels) {
    // The same steps as a launch: a pool of 5000, the template's settings, a start at a
    // typical launch point, then ticks of 0.02 s until the effect has finished.
    constexpr float Tick = 0.02f;
    // 50 ticks a second for 60 seconds: 3000 ticks end the loop for an effect that never finishes.
    constexpr int MaxTicks = 50 * 60;
    EffectLoad load;
    pyrelume::ParticleSystem effect(5000);
    effect.SetSettings(settings);
    effect.MoveTo(pyrelume::Point2(450.0f, 150.0f), false);
    effect.Start();
    // Both tests are needed: the count is still zero before the first particle appears, and
    // particles outlive the emission.
    for (int tick = 0; tick < MaxTicks && (effect.Emitting() || effect.Count() > 0); ++tick) {
        effect.Update(Tick);
        double area = 0;
        for (const pyrelume::Particle& p : effect.Particles()) {
            // Particles the renderer would cull cost nothing.
            if (p.Position.x < -32 || p.Position.x > ScreenWidth + 32 || p.Position.y < -32 ||
                p.Position.y > ScreenHeight + 32)
                continue;
            // Size scales both sides of the sprite, so 0.5 with 4096 sprite pixels adds 1024.
            // Overlapping particles each count in full.
            area += double(p.Size) * double(p.Size) * spritePixels;
        }
        // Pixels times seconds: a steady 1,000,000 pixels over 50 ticks adds up to 1e6, shown as
        // 1.00 Mpx*s.
        load.PixelSeconds += area * Tick;
        // Counts particles outside the screen too, unlike the area.
        load.PeakParticles = std::max(load.PeakParticles, effect.Count());
        // Ticks count from 0, so an effect that ends in its 100th update lasts 2.0 s.
        load.Seconds = (tick + 1) * Tick;
    }
    return load;
}

} // namespace pyrekit
