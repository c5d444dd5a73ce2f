// ContentBuild: assembles the default archive from the content sources.
//
// The archive's records, in this fixed order (the show takes the first picture as the
// particle sprite and loops the first sound):
//   particles.image   the particle sheet (first picture record)
//   palace.image      the palace, drawn right-aligned at the top of the screen
//   qorbix.image      the logo, drawn at (0, 736)
//   <name>.pss        one effect per SRC-DIR/effects/<name>.fx, in name order
//   nightfall.wav     the background loop (the first sound record)
//   burst-*.wav       the sounds of a launch, played with --burst-sounds
// Pictures and sound come from the generators (ContentPictures, ContentSound,
// ContentBurstSounds); effects
// from their sources (FxCompile). The output depends only on the sources and this
// code, so two builds give the same bytes.
//
// Also estimates how much the effects will cost to draw, so an author sees at once
// whether the show stays within the fill rate of a machine without a GPU.
#pragma once

#include "EffectLook.h"

#include "particles/EffectSettings.h"
#include "show/MainForm.h"
#include "show/ShowComponents.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pyrekit {

inline constexpr const char* ParticleSheetRecord = "particles.image";
inline constexpr const char* PalaceRecord = "palace.image";
inline constexpr const char* LogoRecord = "qorbix.image";
inline constexpr const char* AmbientRecord = "nightfall.wav";

// One record to be stored: its name, record type and data.
struct ContentRecord {
    std::string Name;
    std::uint16_t RecordType = 0;
    std::vector<std::uint8_t> Data;
    std::string Summary;          // one line for progress output
    std::int64_t DrawnPixels = 0; // pixels it covers in every frame (palace and logo)
    double PixelSeconds = 0;      // an effect's estimated sprite area over its run
    bool IsEffect = false;
    EffectLook Look; // an effect's burst as a viewer sees it
};

// The record an effect's file becomes: its name without folder and extension, in lower
// case, with ".pss" ("effects/Peony_Red.fx" gives "peony_red.pss").
std::string EffectRecordName(const std::string& file);

// Every record of the default archive, in archive order, from SRC-DIR. False with one
// line (naming the file) when a source is missing or rejected.
bool GatherContent(const std::string& sourceDir, std::vector<ContentRecord>& records,
                   std::string& error);

// Warnings about the effects among records: pairs that look nearly the same, bursts
// that clip (see EffectLook). Empty when the set is fine.
std::vector<std::string> ContentWarnings(const std::vector<ContentRecord>& records);

// What one effect costs while it runs, found by running it the way the show does.
struct EffectLoad {
    int PeakParticles = 0;
    double Seconds = 0;      // from launch until its last particle dies
    double PixelSeconds = 0; // drawn sprite area summed over its run, pixels x seconds
};
EffectLoad EstimateEffectLoad(const pyrelume::EffectSettings& settings, int spritePixels);

// Effects the show starts per second: a volley of its mean size every mean interval of
// its schedule (2 to 6 effects on tick 36 to 45 after the last volley: 4 every 38.66
// ticks), at the frame clock's ticks per second.
inline constexpr double LaunchesPerSecond = pyrelume::MainForm::MeanVolleySize() *
                                            pyrelume::ShowComponents::kTimerSpeed /
                                            pyrelume::MainForm::MeanVolleyIntervalTicks();

// Measured on Mesa's software rasteriser on two cores: blended pixels per second, and
// an empty frame (clear and present) at about 850 frames per second.
inline constexpr double SoftwareFillRate = 160e6;
inline constexpr double EmptyFramePixels = SoftwareFillRate / 850;

} // namespace pyrekit
