// EffectLook: what a viewer sees of one effect, measured from its burst.
//
// An effect is launched the way the show's particle manager launches it (at the
// middle of the 1024 x 768 stage, ticks of 0.02 s) and its particles are painted on
// the CPU with the particle sheet. The measures describe the shape and the life of the
// burst, not its colour: two effects that differ only in colour read as the same
// firework, and a burst whose middle adds up past full brightness shows a flat patch
// of one colour where its heart should be.
//
// The content build prints these measures for every effect and warns when two effects
// are nearly the same by them, or when a burst clips; fx compile, preview and watch give
// the same warnings for the one effect they are given (EffectLookCheck).
// Relies on: ContentPictures (the sheet), SpritePainter, particles/ParticleSystem.
#pragma once

#include "ContentPictures.h"

#include "particles/EffectSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace pyrekit {

struct EffectLook {
    // From launch to the moment the burst gives the most light.
    double PeakSeconds = 0;
    // Seconds from launch until its light falls below a tenth of the peak.
    double Lasting = 0;
    // Pixels around the burst's centre that hold 90 % of its light at the peak.
    double Radius = 0;
    // At the peak: the light in the inner 60 % of that radius against an evenly lit disc
    // (0 a hollow ring, 1 evenly filled, more: a bright heart).
    double Fill = 0;
    // How far the light sinks by the end, as a share of the radius.
    double Droop = 0;
    // At the peak: how much the stars move across rather than out (0..1).
    double Swirl = 0;
    // At the peak: how wide a star's sprite is drawn, in pixels.
    double StarSize = 0;
    // How much a star's light changes within a tenth of a second (0..1).
    double Sparkle = 0;
    // The largest patch, over the first frames and every few ticks after, where the
    // colours add up to a flat, washed-out white.
    int ClippedPixels = 0;
};

// The largest clipped patch a burst may show: a point a few pixels across, as a star's
// hot centre is; anything larger reads as a flat disc.
inline constexpr int MaxClippedPixels = 12;

EffectLook MeasureEffectLook(const pyrelume::EffectSettings& settings, const ContentPicture& sheet);

// The same measure taken a few ticks at a time, for a caller that goes on drawing
// meanwhile (a long, dense burst takes seconds). The particle generator holds the run's
// own seed while it steps and the caller's between steps, so neither sequence changes
// and the result is MeasureEffectLook's however the run is cut.
class EffectLookMeasure {
public:
    // sheet must outlive the measure.
    EffectLookMeasure(const pyrelume::EffectSettings& settings, const ContentPicture& sheet);
    ~EffectLookMeasure();
    EffectLookMeasure(const EffectLookMeasure&) = delete;
    EffectLookMeasure& operator=(const EffectLookMeasure&) = delete;

    // Runs up to `ticks` more ticks of the effect; true once the measure is complete.
    bool Step(int ticks);
    bool Done() const { return run_ == nullptr; }
    // Complete once Done.
    const EffectLook& Look() const { return look_; }

private:
    struct Run;
    void Finish();

    std::unique_ptr<Run> run_;
    EffectLook look_;
};

// "fill 0.42, radius 180 px, stars 14 px, peak 0.70 s, lasts 2.3 s, droop 0.12, ..."
std::string DescribeLook(const EffectLook& look);

// True when no single measure tells the two apart by a difference a viewer would notice.
bool LooksAlike(const EffectLook& a, const EffectLook& b);

struct NamedLook {
    std::string Name;
    EffectLook Look;
};

// One line per pair of effects that look alike and per burst that clips or shows no
// light, for the content build and the fx commands to print as warnings; empty when
// the set is fine. Each of looks is also compared with every one of others (the
// effects already in an archive, for one effect being written), which are not checked
// themselves.
std::vector<std::string> LookWarnings(const std::vector<NamedLook>& looks,
                                      const std::vector<NamedLook>& others = {});

} // namespace pyrekit
