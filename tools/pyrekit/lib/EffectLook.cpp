#include "EffectLook.h"

#include "SpritePainter.h"

#include "particles/ParticleSystem.h"
#include "particles/Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace pyrekit {

namespace {

constexpr int StageWidth = 1024;
constexpr int StageHeight = 768;
constexpr float Tick = 0.02f;
constexpr int MaxTicks = 50 * 12;
// The inner part of a burst's disc, as a share of its radius, whose light tells a
// filled burst from a hollow ring.
constexpr double InnerShare = 0.6;
// The frames searched for a clipped patch besides the peak: the burst's first moments,
// when every star is still close to the others.
constexpr float SparkleSeconds = 0.1f;
// Every this many ticks the frame is painted to find the peak and the end.
constexpr int PaintEvery = 5;
constexpr std::array<int, 10> EarlyTicks = {1, 2, 3, 4, 6, 8, 11, 15, 20, 26};

// Light of a source colour as the canvas adds it: the mean of the three channels, with
// Add2x doubling each one up to full.
float SourceLight(const pyrelume::Particle& p, std::uint32_t effect) {
    const float k = effect == 0x7FFFFFF0u ? 2.0f : 1.0f;
    const float r = std::min(1.0f, p.Color.r / 255 * k), g = std::min(1.0f, p.Color.g / 255 * k),
                b = std::min(1.0f, p.Color.b / 255 * k);
    return (r + g + b) / 3 * (p.Color.a / 255);
}

// The summed alpha of each pattern of the sheet, in texels: with the size squared it is
// a sprite's area-weighted light.
std::vector<double> PatternLight(const ContentPicture& sheet) {
    const int size = ParticlePatternSize, perRow = sheet.Width / size;
    std::vector<double> sums(std::size_t(sheet.Header.PatternCount), 0.0);
    for (int pattern = 0; pattern < sheet.Header.PatternCount; ++pattern) {
        const int left = (pattern % perRow) * size, top = (pattern / perRow) * size;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                sums[std::size_t(pattern)] +=
                    sheet.Rgba[(std::size_t(top + y) * std::size_t(sheet.Width) +
                                std::size_t(left + x)) *
                                   4 +
                               3] /
                    255.0;
    }
    return sums;
}

int ClampPattern(float pattern, int count) {
    if (!(pattern == pattern)) return 0;
    return std::clamp(int(std::max(-1.0f, std::min(pattern, float(count)))), 0, count - 1);
}

struct TickLight {
    double Total = 0;
    double CentreX = 0, CentreY = 0;
    double Swirl = 0;
    double Sparkle = 0;
    double StarSize = 0;
};

TickLight MeasureTick(const pyrelume::ParticleSystem& effect, const std::vector<double>& light,
                      pyrelume::Point2 origin) {
    TickLight t;
    const std::uint32_t code = effect.Settings().Effect;
    const int patterns = int(light.size());
    double swirl = 0, sparkle = 0, size = 0;
    for (const pyrelume::Particle& p : effect.Particles()) {
        const int now = ClampPattern(p.Pattern, patterns);
        const double l = SourceLight(p, code) * double(p.Size) * p.Size * light[std::size_t(now)];
        if (!(l > 0)) continue;
        t.Total += l;
        t.CentreX += l * p.Position.x;
        t.CentreY += l * p.Position.y;
        size += l * ParticlePatternSize * std::abs(p.Size);
        // Motion across the line to the launch point, leaving out what gravity added.
        const double rx = p.Position.x - origin.x, ry = p.Position.y - origin.y;
        const double vx = p.Velocity.x,
                     vy = p.Velocity.y -
                          double(p.Weight) * pyrelume::ParticleSystem::AccelScale * p.Age;
        const double rl = std::hypot(rx, ry), vl = std::hypot(vx, vy);
        if (rl > 1e-3 && vl > 1e-3) swirl += l * std::abs(rx * vy - ry * vx) / (rl * vl);
        // How much the sprite's light changes over a tenth of a second of its pattern
        // animation: flashes faster than that read as glitter.
        const int next = ClampPattern(p.Pattern + p.PatternRate * SparkleSeconds, patterns);
        const double a = light[std::size_t(now)], b = light[std::size_t(next)];
        if (std::max(a, b) > 0) sparkle += l * std::abs(a - b) / std::max(a, b);
    }
    if (t.Total > 0) {
        t.CentreX /= t.Total;
        t.CentreY /= t.Total;
        t.Swirl = swirl / t.Total;
        t.Sparkle = sparkle / t.Total;
        t.StarSize = size / t.Total;
    }
    return t;
}

// The part of a frame that an effect's particles can have painted.
struct Box {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0; // X1, Y1 one past the last column and row
};

Box PaintedBox(const pyrelume::ParticleSystem& effect, const FloatFrame& frame) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const pyrelume::Particle& p : effect.Particles()) {
        const float reach = ParticlePatternSize * std::abs(p.Size) * 0.7072f + 1;
        x0 = std::min(x0, p.Position.x - reach);
        y0 = std::min(y0, p.Position.y - reach);
        x1 = std::max(x1, p.Position.x + reach);
        y1 = std::max(y1, p.Position.y + reach);
    }
    Box box;
    if (!(x0 <= x1 && y0 <= y1)) return box;
    box.X0 = std::clamp(int(x0), 0, frame.Width);
    box.Y0 = std::clamp(int(y0), 0, frame.Height);
    box.X1 = std::clamp(int(x1) + 1, box.X0, frame.Width);
    box.Y1 = std::clamp(int(y1) + 1, box.Y0, frame.Height);
    return box;
}

void ClearBox(FloatFrame& frame, const Box& box) {
    for (int y = box.Y0; y < box.Y1; ++y)
        std::fill(frame.At(box.X0, y), frame.At(box.X0, y) + 3 * (box.X1 - box.X0), 0.0f);
}

// The light the screen shows inside box: every channel clamped to full.
double ShownLight(const FloatFrame& frame, const Box& box) {
    double sum = 0;
    for (int y = box.Y0; y < box.Y1; ++y)
        for (const float* px = frame.At(box.X0, y);
             px != frame.At(box.X0, y) + 3 * (box.X1 - box.X0); ++px)
            sum += std::min(1.0f, *px);
    return sum;
}

// A pixel where the additive sum ran past full and washed the colour out to a flat
// near-white: the brightest channel is full and the others nearly so. A saturated red
// or blue keeps its colour and its shape, so it does not count.
bool WashedOut(const float* px) {
    return std::max({px[0], px[1], px[2]}) >= 0.999f && std::min({px[0], px[1], px[2]}) >= 0.85f;
}

// The largest 4-connected patch of washed-out pixels inside box.
int LargestClippedPatch(const FloatFrame& frame, const Box& box) {
    const int w = box.X1 - box.X0, h = box.Y1 - box.Y0;
    std::vector<std::uint8_t> state(std::size_t(w) * std::size_t(h), 0); // 1 clipped, 2 seen
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* px = frame.At(box.X0 + x, box.Y0 + y);
            if (WashedOut(px)) state[std::size_t(y * w + x)] = 1;
        }
    int largest = 0;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (state[std::size_t(start)] != 1) continue;
        int size = 0;
        stack.push_back(start);
        state[std::size_t(start)] = 2;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++size;
            const int x = i % w, y = i / w;
            const int around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : around) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
                const int j = n[1] * w + n[0];
                if (state[std::size_t(j)] != 1) continue;
                state[std::size_t(j)] = 2;
                stack.push_back(j);
            }
        }
        largest = std::max(largest, size);
    }
    return largest;
}

// Radius around (cx, cy) holding 90 % of the light painted inside box, and how much of
// that light lies in the inner part of the disc compared with an evenly lit one.
void MeasureShape(const FloatFrame& frame, const Box& box, double cx, double cy, EffectLook& look) {
    const int bins = StageWidth + StageHeight;
    std::vector<double> lightAt(std::size_t(bins), 0.0);
    double total = 0;
    for (int y = box.Y0; y < box.Y1; ++y)
        for (int x = box.X0; x < box.X1; ++x) {
            const float* px = frame.At(x, y);
            const float l =
                (std::min(1.0f, px[0]) + std::min(1.0f, px[1]) + std::min(1.0f, px[2])) / 3;
            if (l <= 0) continue;
            const int bin = std::min(bins - 1, int(std::hypot(x + 0.5 - cx, y + 0.5 - cy)));
            lightAt[std::size_t(bin)] += l;
            total += l;
        }
    if (total <= 0) return;
    double sum = 0;
    int radius = 0;
    for (; radius < bins; ++radius) {
        sum += lightAt[std::size_t(radius)];
        if (sum >= 0.9 * total) break;
    }
    look.Radius = radius + 1;
    double inner = 0;
    for (int r = 0; r < int(InnerShare * look.Radius); ++r)
        inner += lightAt[std::size_t(r)];
    look.Fill = inner / sum / (InnerShare * InnerShare);
}

} // namespace

// ---------------------------------------------------------------------------------
// The measure, a few ticks at a time
// ---------------------------------------------------------------------------------
struct EffectLookMeasure::Run {
    Run(const pyrelume::EffectSettings& settings, const ContentPicture& sheet)
        : Sheet(sheet), Light(PatternLight(sheet)), Effect(5000), Frame(StageWidth, StageHeight),
          PeakFrame(StageWidth, StageHeight) {
        // The run starts the generator from seed 0, as a preview does, so a measure
        // repeats exactly whatever ran before.
        const std::uint32_t callerSeed = pyrelume::RandomFloatSeed();
        pyrelume::SetRandomFloatSeed(0);
        Effect.SetSettings(settings);
        Effect.MoveTo(Origin, false);
        Effect.Start();
        Seed = pyrelume::RandomFloatSeed();
        pyrelume::SetRandomFloatSeed(callerSeed);
    }

    const ContentPicture& Sheet;
    const std::vector<double> Light;
    const pyrelume::Point2 Origin{StageWidth / 2.0f, StageHeight / 2.0f};
    pyrelume::ParticleSystem Effect;
    std::uint32_t Seed = 0; // the run's own generator between steps
    int NextTick = 0;
    // Only the painted box of the brightest frame is kept: copying whole frames took
    // longer than painting them.
    FloatFrame Frame, PeakFrame;
    Box Painted, PeakBox;
    std::vector<TickLight> Ticks;
    std::vector<std::pair<std::size_t, double>> Shown; // painted tick, light on screen
    std::size_t Peak = 0;
    double PeakLight = 0;
};

EffectLookMeasure::EffectLookMeasure(const pyrelume::EffectSettings& settings,
                                     const ContentPicture& sheet)
    : run_(std::make_unique<Run>(settings, sheet)) {}

EffectLookMeasure::~EffectLookMeasure() = default;

bool EffectLookMeasure::Step(int ticks) {
    if (!run_) return true;
    Run& r = *run_;
    // The run's generator while it runs, the caller's sequence put back after.
    const std::uint32_t callerSeed = pyrelume::RandomFloatSeed();
    pyrelume::SetRandomFloatSeed(r.Seed);
    // One run: the light of every tick counted from the particles, and every few ticks
    // (and each of the first moments) the frame painted as the screen would show it.
    for (int step = 0;
         step < ticks && r.NextTick < MaxTicks && (r.Effect.Emitting() || r.Effect.Count() > 0);
         ++step) {
        const int tick = r.NextTick++;
        r.Effect.Update(Tick);
        r.Ticks.push_back(MeasureTick(r.Effect, r.Light, r.Origin));
        const bool early =
            std::find(EarlyTicks.begin(), EarlyTicks.end(), tick + 1) != EarlyTicks.end();
        if (!early && tick % PaintEvery != PaintEvery - 1) continue;
        ClearBox(r.Frame, r.Painted);
        r.Painted = PaintedBox(r.Effect, r.Frame);
        PaintEffect(r.Frame, r.Sheet, r.Effect);
        look_.ClippedPixels =
            std::max(look_.ClippedPixels, LargestClippedPatch(r.Frame, r.Painted));
        const double onScreen = ShownLight(r.Frame, r.Painted);
        if (onScreen > r.PeakLight) {
            r.Peak = std::size_t(tick);
            r.PeakLight = onScreen;
            ClearBox(r.PeakFrame, r.PeakBox);
            r.PeakBox = r.Painted;
            for (int y = r.PeakBox.Y0; y < r.PeakBox.Y1; ++y)
                std::copy(r.Frame.At(r.PeakBox.X0, y),
                          r.Frame.At(r.PeakBox.X0, y) + 3 * (r.PeakBox.X1 - r.PeakBox.X0),
                          r.PeakFrame.At(r.PeakBox.X0, y));
        }
        r.Shown.emplace_back(std::size_t(tick), onScreen);
    }
    r.Seed = pyrelume::RandomFloatSeed();
    pyrelume::SetRandomFloatSeed(callerSeed);
    if (r.NextTick < MaxTicks && (r.Effect.Emitting() || r.Effect.Count() > 0)) return false;
    Finish();
    return true;
}

void EffectLookMeasure::Finish() {
    const Run& r = *run_;
    EffectLook& look = look_;
    if (r.PeakLight > 0) {
        const std::size_t peak = r.Peak;
        std::size_t last = peak;
        for (const auto& [tick, onScreen] : r.Shown)
            if (tick > peak && onScreen >= 0.1 * r.PeakLight) last = tick;
        look.PeakSeconds = double(peak + 1) * Tick;
        look.Lasting = double(last + 1) * Tick;
        look.Swirl = r.Ticks[peak].Swirl;
        look.StarSize = r.Ticks[peak].StarSize;
        double sparkle = 0, weight = 0;
        for (std::size_t i = 0; i <= last; ++i) {
            sparkle += r.Ticks[i].Sparkle * r.Ticks[i].Total;
            weight += r.Ticks[i].Total;
        }
        look.Sparkle = weight > 0 ? sparkle / weight : 0;
        MeasureShape(r.PeakFrame, r.PeakBox, r.Ticks[peak].CentreX, r.Ticks[peak].CentreY, look);
        if (look.Radius > 0) {
            const std::size_t late = peak + std::size_t(0.8 * double(last - peak));
            look.Droop = (r.Ticks[late].CentreY - r.Ticks[peak].CentreY) / look.Radius;
        }
    }
    run_.reset();
}

EffectLook MeasureEffectLook(const pyrelume::EffectSettings& settings,
                             const ContentPicture& sheet) {
    EffectLookMeasure measure(settings, sheet);
    while (!measure.Step(MaxTicks)) {
    }
    return measure.Look();
}

std::string DescribeLook(const EffectLook& look) {
    char line[200];
    std::snprintf(
        line, sizeof line,
        "fill %.2f, radius %.0f px, stars %.0f px, peak %.2f s, lasts %.1f s, droop %.2f, "
        "swirl %.2f, sparkle %.2f, clip %d px",
        look.Fill, look.Radius, look.StarSize, look.PeakSeconds, look.Lasting, look.Droop,
        look.Swirl, look.Sparkle, look.ClippedPixels);
    return line;
}

bool LooksAlike(const EffectLook& a, const EffectLook& b) {
    // The smallest difference in each measure that a viewer notices at a glance.
    const double fill = std::abs(a.Fill - b.Fill) / 0.15;
    const auto ratio = [](double x, double y) {
        return std::abs(std::log(std::max(x, 1.0) / std::max(y, 1.0)));
    };
    const double radius = ratio(a.Radius, b.Radius) / 0.2;
    const double stars = ratio(a.StarSize, b.StarSize) / 0.35;
    const double lasting = std::abs(a.Lasting - b.Lasting) / 0.5;
    const double droop = std::abs(a.Droop - b.Droop) / 0.15;
    const double swirl = std::abs(a.Swirl - b.Swirl) / 0.1;
    const double sparkle = std::abs(a.Sparkle - b.Sparkle) / 0.1;
    return std::max({fill, radius, stars, lasting, droop, swirl, sparkle}) < 1.0;
}

std::vector<std::string> LookWarnings(const std::vector<NamedLook>& looks,
                                      const std::vector<NamedLook>& others) {
    std::vector<std::string> warnings;
    const auto alike = [&](const NamedLook& a, const NamedLook& b) {
        if (b.Look.Lasting > 0 && LooksAlike(a.Look, b.Look))
            warnings.push_back(a.Name + " and " + b.Name + " look nearly the same (" +
                               DescribeLook(a.Look) + " / " + DescribeLook(b.Look) + ")");
    };
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const EffectLook& look = looks[i].Look;
        if (!(look.Lasting > 0)) {
            warnings.push_back(looks[i].Name + ": the burst shows no light at all");
            continue;
        }
        if (look.ClippedPixels > MaxClippedPixels)
            warnings.push_back(looks[i].Name + ": the burst clips to a flat patch of " +
                               std::to_string(look.ClippedPixels) + " pixels (at most " +
                               std::to_string(MaxClippedPixels) +
                               " read as a star's hot centre); start its stars smaller or dimmer");
        for (std::size_t j = i + 1; j < looks.size(); ++j)
            alike(looks[i], looks[j]);
        for (const NamedLook& other : others)
            alike(looks[i], other);
    }
    return warnings;
}

} // namespace pyrekit
