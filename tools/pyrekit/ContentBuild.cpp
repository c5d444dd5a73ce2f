/*
 * Builds the show's default archive from effect sources and generated pictures and sound, and
 * estimates how fast a software renderer would draw it. GatherContent makes the full list of
 * records in archive order and leaves load figures and looks in them. RunContentBuild passes that
 * list to the archive writer, then reads the figures for the frame rate and the looks for
 * warnings. RunContentPreview skips the archive and writes the generated pictures and sound as
 * separate files. Helpers report failure as false plus an error text, which the two commands print
 * before returning 1; a bad command line returns 2.
 */
#include "ContentBuild.h"

#include "Command.h"
#include "ContentFiles.h"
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
constexpr int ScreenHeight = 768;
// Measured on Mesa's software rasteriser on two cores: blended pixels per second, and
// an empty frame (clear and present) at about 850 frames per second.
constexpr double SoftwareFillRate = 160e6;
// The fixed cost of a frame, turned into the pixels that could be blended in the same time: 160e6
// / 850 is about 188,000. In this unit it can simply be added to the particle and picture pixels.
constexpr double EmptyFramePixels = SoftwareFillRate / 850;

// Fills one picture record. GatherContent hands in the same record again after moving from it, so
// whatever is set for one picture has to be assigned on each call.
bool PictureRecord(const char* name, const ContentPicture& picture, bool drawnEveryFrame,
                   ContentRecord& record, std::string& error) {
    record.Name = name;
    record.RecordType = std::uint16_t(pyrelume::ImageRecordType);
    if (!pyrelume::BuildImageRecord(picture.Header, picture.Rgba, record.Data, error)) {
        // The record name goes in front because the caller passes the text on unchanged and makes
        // three pictures.
        error = std::string(name) + ": " + error;
        return false;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%d x %d", picture.Width, picture.Height);
    record.Summary = line;
    // Widened before multiplying, so the product is computed in 64 bits. The particle sheet counts
    // as 0 here: its pixels reach the screen only through particles, and those are estimated per
    // effect.
    record.DrawnPixels = drawnEveryFrame ? std::int64_t(picture.Width) * picture.Height : 0;
    return true;
}

// Changes A to Z only and does not depend on the locale; other bytes, such as those of UTF-8
// letters, pass through as they are.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------
// Gathering the records
// ---------------------------------------------------------------------------------
bool GatherContent(const std::string& sourceDir, std::vector<ContentRecord>& records,
                   std::string& error) {
    // The list starts empty whatever the caller had in it. On a false return it may be empty or
    // hold only some pictures, so it is of use only after true.
    records.clear();
    const fs::path effectsDir = fs::path(sourceDir) / "effects";
    std::error_code ec;
    if (!fs::is_directory(effectsDir, ec)) {
        error = effectsDir.string() + ": no such folder (effect sources go there as *.fx)";
        return false;
    }
    std::vector<fs::path> sources;
    // The extension must match exactly, so "X.FX" is passed over. If the folder cannot be opened,
    // the iterator equals the end, the loop does nothing and ec is looked at right after.
    for (const fs::directory_entry& entry : fs::directory_iterator(effectsDir, ec))
        if (entry.path().extension() == ".fx") sources.push_back(entry.path());
    if (ec) {
        error = effectsDir.string() + ": " + ec.message();
        return false;
    }
    if (sources.empty()) {
        error = effectsDir.string() + ": no effect sources (*.fx); the show needs at least one";
        return false;
    }
    // Directory order is unspecified; sorting makes the record order, and with it the archive, the
    // same from run to run.
    std::sort(sources.begin(), sources.end());

    // Effects first: a rejected source fails the build before any picture is drawn.
    std::vector<ContentRecord> effects;
    // Holds the names as stored, in lower case: on a file system that keeps case, "Peony.fx" and
    // "peony.fx" would both become "peony.pss", and the second one is refused.
    std::vector<std::string> names;
    // Made before the loop because the look of each effect is measured against it; the same
    // picture is stored as the first record below.
    const ContentPicture sheet = MakeParticleSheet();
    for (const fs::path& source : sources) {
        pyrelume::EffectSettings settings;
        if (!CompileEffectFile(source.string(), settings, error)) return false;
        ContentRecord effect;
        // The show keeps template names in lower case; store them that way.
        effect.Name = LowerAscii(source.stem().string()) + ".pss";
        if (std::find(names.begin(), names.end(), effect.Name) != names.end()) {
            error = source.string() + ": a second effect named " + effect.Name;
            return false;
        }
        names.push_back(effect.Name);
        const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(settings);
        effect.Data.assign(bytes.begin(), bytes.end());
        // The second argument is the area of one square pattern in pixels, that is, what a
        // particle of Size 1 covers.
        const EffectLoad load =
            EstimateEffectLoad(settings, ParticlePatternSize * ParticlePatternSize);
        char line[160];
        std::snprintf(line, sizeof line, "peak %d particles, %.1f s, %.2f Mpx*s",
                      load.PeakParticles, load.Seconds, load.PixelSeconds / 1e6);
        effect.Summary = line;
        effect.PixelSeconds = load.PixelSeconds;
        effect.IsEffect = true;
        effect.Look = MeasureEffectLook(settings, sheet);
        // The look goes on a second, indented line of the summary, which RunContentBuild prints as
        // it stands.
        effect.Summary += "\n" + std::string(50, ' ') + DescribeLook(effect.Look);
        // Kept in a list of their own so that they can follow the pictures, although they are
        // compiled first.
        effects.push_back(std::move(effect));
    }

    ContentRecord record;
    if (!PictureRecord(ParticleSheetRecord, sheet, false, record, error)) return false;
    records.push_back(std::move(record));
    if (!PictureRecord(PalaceRecord, MakePalace(), true, record, error)) return false;
    records.push_back(std::move(record));
    if (!PictureRecord(LogoRecord, MakeLogo(), true, record, error)) return false;
    records.push_back(std::move(record));

    // The final order is sheet, palace, logo, effects by sorted source path, then the sound.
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
    return true;
}

// Only effects have a measured look, so other records are left out. The looks are passed on in
// record order together with their names.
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
    // 3000 ticks of 0.02 s, so an effect that never finishes is cut off after 60 s.
    constexpr int MaxTicks = 50 * 60;
    EffectLoad load;
    pyrelume::ParticleSystem effect(5000);
    effect.SetSettings(settings);
    effect.MoveTo(pyrelume::Point2(450.0f, 150.0f), false);
    effect.Start();
    // Both conditions are needed: before the first tick there may be no particle yet, and after
    // emission ends the remaining particles still cost fill until they die.
    for (int tick = 0; tick < MaxTicks && (effect.Emitting() || effect.Count() > 0); ++tick) {
        effect.Update(Tick);
        double area = 0;
        for (const pyrelume::Particle& p : effect.Particles()) {
            // Particles the renderer would cull cost nothing.
            if (p.Position.x < -32 || p.Position.x > ScreenWidth + 32 || p.Position.y < -32 ||
                p.Position.y > ScreenHeight + 32)
                continue;
            // Size scales the side of the sprite, so the area grows with its square: with 1024
            // sprite pixels, a particle of Size 0.5 counts 256.
            area += double(p.Size) * double(p.Size) * spritePixels;
        }
        // Adds up area over time: 100,000 pixels covered during 50 ticks of 0.02 s give 100,000
        // pixel-seconds.
        load.PixelSeconds += area * Tick;
        // Counts the live particles after each tick, including those off the screen that add no
        // area.
        load.PeakParticles = std::max(load.PeakParticles, effect.Count());
        // Computed from the tick number instead of adding 0.02 each time, so rounding errors do
        // not pile up; tick 49 gives 1 s.
        load.Seconds = (tick + 1) * Tick;
    }
    return load;
}

// ---------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------
#ifndef PYRELUME_CONTENT_DIR
#define PYRELUME_CONTENT_DIR "content"
#endif
// The content sources of the tree this tool was built from.
constexpr const char* kDefaultContentDir = PYRELUME_CONTENT_DIR;

// Parses the arguments, gathers, writes and then estimates. Warnings about looks or frame rate go
// to stderr and leave the status at 0.
int RunContentBuild(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::printf("usage: pyrekit content build SRC-DIR -o OUT.bas [--quiet]\n"
                    "       pyrekit content build OUT.bas [--quiet]\n\n"
                    "Builds the default archive: the generated particle sheet, palace and logo\n"
                    "pictures, one effect per SRC-DIR/effects/*.fx (compiled like 'fx compile',\n"
                    "in name order) and the generated background loop. The output is written\n"
                    "through a temporary file and is the same for the same sources. Prints each\n"
                    "record and an estimate of the show's fill load unless --quiet. Without\n"
                    "SRC-DIR the sources are those of this build (%s).\n",
                    kDefaultContentDir);
        return 0;
    }
    std::string source, output;
    bool quiet = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A "-o" with nothing after it fails this test, and as it starts with '-' it ends up as an
        // unexpected argument. So does a second plain name, because source is already taken.
        if (args[i] == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (args[i] == "--quiet") {
            quiet = true;
        } else if (!args[i].empty() && args[i][0] != '-' && source.empty()) {
            source = args[i];
        } else {
            std::fprintf(stderr, "pyrekit content build: unexpected argument '%s'\n",
                         args[i].c_str());
            return 2;
        }
    }
    // One name and no -o: it names the archive, built from this build's own sources.
    if (output.empty() && !source.empty()) {
        // "content build show.bas" arrives here with show.bas in source; it moves to output and
        // the default folder takes its place.
        output = source;
        source = kDefaultContentDir;
    }
    if (source.empty() || output.empty()) {
        std::fprintf(stderr, "usage: pyrekit content build [SRC-DIR -o] OUT.bas [--quiet]\n");
        return 2;
    }

    std::vector<ContentRecord> records;
    std::string error;
    if (!GatherContent(source, records, error)) {
        std::fprintf(stderr, "pyrekit content build: %s\n", error.c_str());
        return 1;
    }
    // Records are only collected until Write, so one that is refused by Add ends the command
    // before the output path has been used.
    pyrelume::ArchiveWriter writer;
    double pixelSeconds = 0;
    int effects = 0;
    for (const ContentRecord& r : records) {
        pyrelume::RecordOptions options;
        options.RecordType = r.RecordType;
        if (!writer.Add(r.Name, r.Data, options, error)) {
            std::fprintf(stderr, "pyrekit content build: %s: %s\n", r.Name.c_str(), error.c_str());
            return 1;
        }
        if (!quiet)
            std::printf("  %-22s %9zu bytes  %s\n", r.Name.c_str(), r.Data.size(),
                        r.Summary.c_str());
        // GatherContent gives each effect this suffix, so the sum and the count cover the same
        // records.
        if (r.Name.ends_with(".pss")) {
            pixelSeconds += r.PixelSeconds;
            ++effects;
        }
    }
    if (!writer.Write(output, error)) {
        std::fprintf(stderr, "pyrekit content build: %s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    // Little's law: effects start at a steady rate, so the particle area on screen at any
    // moment is that rate times the average area-time of one effect.
    const double particles = LaunchesPerSecond * pixelSeconds / std::max(effects, 1);
    double pictures = 0;
    for (const ContentRecord& r : records)
        pictures += double(r.DrawnPixels);
    // Pixels per second over pixels per frame: 1.0 Mpx of particles, 0.8 Mpx of pictures and 0.19
    // Mpx for the empty frame give about 80 fps.
    const double fps = SoftwareFillRate / (particles + pictures + EmptyFramePixels);
    if (!quiet) {
        std::error_code ec;
        // Read back only for the printed line; if that fails, 0 is shown and the build still
        // counts as done.
        const auto size = fs::file_size(output, ec);
        std::printf("wrote %s: %zu records, %llu bytes\n", output.c_str(), records.size(),
                    static_cast<unsigned long long>(ec ? 0 : size));
        std::printf("typical frame: %.2f Mpx of particles; with the pictures and the clear, "
                    "about %.0f fps at %.0f Mpx/s\n",
                    particles / 1e6, fps, SoftwareFillRate / 1e6);
    }
    // Printed even with --quiet, which silences only the normal output.
    for (const std::string& warning : ContentWarnings(records))
        std::fprintf(stderr, "pyrekit content build: warning: %s\n", warning.c_str());
    // Reached when a frame costs more than 160e6 / 60, about 2.67 Mpx, with pictures and the clear
    // included.
    if (fps < 60)
        std::fprintf(stderr,
                     "pyrekit content build: warning: the effects fill about %.2f Mpx a frame; "
                     "a machine without a GPU would show only about %.0f fps\n",
                     particles / 1e6, fps);
    return 0;
}

int RunContentPreview(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::printf("usage: pyrekit content preview OUT-DIR\n\n"
                    "Writes the generated pictures as PNG (particles.png, palace.png,\n"
                    "qorbix.png) and the background loop as nightfall.wav into OUT-DIR, to\n"
                    "look at and listen to without building an archive.\n");
        return 0;
    }
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: pyrekit content preview OUT-DIR\n");
        return 2;
    }
    const fs::path dir(args[0]);
    std::error_code ec;
    // A folder that already exists is no error here, so a preview can be repeated into the same
    // place.
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "pyrekit content preview: %s: %s\n", args[0].c_str(),
                     ec.message().c_str());
        return 1;
    }
    std::string error;
    // Holds functions and not pictures, so each picture is made only when its turn comes, and just
    // one is in memory at a time.
    const std::pair<const char*, ContentPicture (*)()> pictures[] = {
        {"particles.png", &MakeParticleSheet},
        {"palace.png", &MakePalace},
        {"qorbix.png", &MakeLogo}};
    // Stops at the first failure; files written before it stay in the folder.
    for (const auto& [name, make] : pictures) {
        const std::string path = (dir / name).string();
        const ContentPicture picture = make();
        if (!WritePngRgba(path, picture.Width, picture.Height, picture.Rgba, error)) {
            std::fprintf(stderr, "pyrekit content preview: %s\n", error.c_str());
            return 1;
        }
        std::printf("  %s\n", path.c_str());
    }
    const std::string wavPath = (dir / AmbientRecord).string();
    // Encoded with the same arguments as in GatherContent, so what is heard here is the sound that
    // goes into the archive.
    const std::vector<std::uint8_t> wav =
        EncodeWav(MakeAmbientLoop(), AmbientChannels, AmbientSampleRate);
    if (!WriteFileAtomically(wavPath, wav.data(), wav.size(), error)) {
        std::fprintf(stderr, "pyrekit content preview: %s: %s\n", wavPath.c_str(), error.c_str());
        return 1;
    }
    std::printf("  %s\n", wavPath.c_str());
    return 0;
}

} // namespace pyrekit
