#include "FxCompile.h"

#include "Command.h"
#include "ContentFiles.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>

namespace pyrekit {

using pyrelume::EffectSettings;

// ---------------------------------------------------------------------------------
// Field table
// ---------------------------------------------------------------------------------
namespace {

enum class Kind { Int, Float, Angle, Color, Flag, Effect };

struct FieldSpec {
    const char* Name;
    Kind Type;
    std::size_t Offset;
    double Min; // inclusive range of Int, Float and Angle (radians) values
    double Max;
};

constexpr double Pi = std::numbers::pi;

// Ranges keep an effect within what the show can carry: a pool of 5000 particles, a
// 1024 x 768 screen, no division by a zero life or middle time. Angles may wind a few
// turns for spinning sprites.
#define FX_FIELD(name, kind, lo, hi)                                                               \
    { #name, Kind::kind, offsetof(EffectSettings, name), lo, hi }
const FieldSpec Fields[] = {
    FX_FIELD(FirstPattern, Int, 0, 1023),
    FX_FIELD(LastPattern, Int, -1, 1023),
    FX_FIELD(Effect, Effect, 0, 0),
    FX_FIELD(EmitRate, Int, 0, 250000),
    FX_FIELD(EmitDuration, Float, 0, 60),
    FX_FIELD(LifeMin, Float, 0.02, 30),
    FX_FIELD(LifeMax, Float, 0.02, 30),
    FX_FIELD(Direction, Angle, -4 * Pi, 4 * Pi),
    FX_FIELD(Spread, Angle, 0, 2 * Pi + 1e-6),
    FX_FIELD(AlignToMotion, Flag, 0, 0),
    FX_FIELD(SpeedMin, Float, -4000, 4000),
    FX_FIELD(SpeedMax, Float, -4000, 4000),
    FX_FIELD(WeightMin, Float, -500, 500),
    FX_FIELD(WeightMax, Float, -500, 500),
    FX_FIELD(RadialAccelMin, Float, -500, 500),
    FX_FIELD(RadialAccelMax, Float, -500, 500),
    FX_FIELD(TangentAccelMin, Float, -500, 500),
    FX_FIELD(TangentAccelMax, Float, -500, 500),
    FX_FIELD(SizeStart, Float, 0, 16),
    FX_FIELD(SizeMiddle, Float, 0, 16),
    FX_FIELD(SizeEnd, Float, 0, 16),
    FX_FIELD(SizeVariation, Float, 0, 1),
    FX_FIELD(RotationStart, Angle, -64 * Pi, 64 * Pi),
    FX_FIELD(RotationMiddle, Angle, -64 * Pi, 64 * Pi),
    FX_FIELD(RotationEnd, Angle, -64 * Pi, 64 * Pi),
    FX_FIELD(RotationVariation, Float, 0, 1),
    FX_FIELD(ColorStart, Color, 0, 0),
    FX_FIELD(ColorMiddle, Color, 0, 0),
    FX_FIELD(ColorEnd, Color, 0, 0),
    FX_FIELD(ColorVariation, Float, 0, 1),
    FX_FIELD(AlphaVariation, Float, 0, 1),
    FX_FIELD(MiddleTime, Float, 0.01, 1),
    FX_FIELD(ReverseDrawOrder, Flag, 0, 0),
};
#undef FX_FIELD

// Named draw effects. Plain values pack source factor, destination factor and blend
// operation (one byte each); the 0x7FFFFFFx values are the canvas's special effects.
struct EffectName {
    const char* Name;
    std::uint32_t Value;
};
const EffectName EffectNames[] = {
    {"Opaque", 0x000001},    {"AlphaBlend", 0x000504},    {"Add", 0x000104},
    {"AddColor", 0x000101},  {"Multiply", 0x000008},      {"Add2x", 0x7FFFFFF0},
    {"Light2x", 0x7FFFFFF1}, {"Light4x", 0x7FFFFFF2},     {"Blend2x", 0x7FFFFFF3},
    {"Blend4x", 0x7FFFFFF4}, {"MultiplyAdd", 0x7FFFFFF6},
};

// True when the canvas gives the value a defined meaning: factors 0..10 and an
// operation 0..4 with an empty top byte, or one of the special values that sets its
// own blend factors (0x7FFFFFF5 leaves them undefined).
bool EffectHasMeaning(std::uint32_t value) {
    if (value >= 0x7FFFFFF0u && value <= 0x7FFFFFF6u) return value != 0x7FFFFFF5u;
    const std::uint32_t source = value & 0xFF, dest = (value >> 8) & 0xFF;
    const std::uint32_t op = (value >> 16) & 0xFF, top = value >> 24;
    return top == 0 && source <= 10 && dest <= 10 && op <= 4;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string FormatNumber(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

std::string RangeText(const FieldSpec& f) {
    if (f.Type == Kind::Angle)
        return FormatNumber(f.Min) + " .. " + FormatNumber(f.Max) + " radians";
    return FormatNumber(f.Min) + " .. " + FormatNumber(f.Max);
}

// Integers: decimal with an optional sign, or 0x hexadecimal.
bool ParseInteger(std::string_view text, std::int64_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t u = 0;
        const auto r = std::from_chars(text.data() + 2, text.data() + text.size(), u, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || u > 0xFFFFFFFFu)
            return false;
        value = std::int64_t(u);
        return true;
    }
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+') ++begin;
    const auto r = std::from_chars(begin, text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && begin != r.ptr;
}

bool ParseReal(std::string_view text, double& value) {
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+') ++begin;
    const auto r = std::from_chars(begin, text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && begin != r.ptr &&
           std::isfinite(value);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" or "#RRGGBBAA" -> packed colour (red in the low byte, alpha in the top).
bool ParseColor(std::string_view text, std::uint32_t& packed) {
    if (text.empty() || text[0] != '#' || (text.size() != 7 && text.size() != 9)) return false;
    std::uint32_t channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        channels[i / 2] = std::uint32_t(hi * 16 + lo);
    }
    packed = channels[0] | (channels[1] << 8) | (channels[2] << 16) | (channels[3] << 24);
    return true;
}

bool ParseFlag(std::string_view text, std::uint8_t& flag) {
    for (const char* yes : {"true", "yes", "on", "1"})
        if (EqualsNoCase(text, yes)) return flag = 1, true;
    for (const char* no : {"false", "no", "off", "0"})
        if (EqualsNoCase(text, no)) return flag = 0, true;
    return false;
}

template <typename T> void Store(EffectSettings& s, std::size_t offset, T value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&s) + offset, &value, sizeof value);
}

template <typename T> T Load(const EffectSettings& s, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&s) + offset, sizeof value);
    return value;
}

// Parses and range-checks one value into the record. False with a message.
bool ParseValue(const FieldSpec& f, std::string_view text, EffectSettings& s,
                std::string& message) {
    switch (f.Type) {
    case Kind::Int: {
        std::int64_t v = 0;
        if (!ParseInteger(text, v)) {
            message = "'" + std::string(text) + "' is not a whole number";
            return false;
        }
        if (v < f.Min || v > f.Max) {
            message = std::to_string(v) + " is out of range (" + RangeText(f) + ")";
            return false;
        }
        Store(s, f.Offset, std::int32_t(v));
        return true;
    }
    case Kind::Float:
    case Kind::Angle: {
        std::string_view number = text;
        double scale = 1.0;
        if (f.Type == Kind::Angle) {
            for (auto [suffix, factor] : {std::pair{"deg", Pi / 180.0}, std::pair{"rad", 1.0}}) {
                const std::size_t n = std::strlen(suffix);
                if (number.size() > n && number.substr(number.size() - n) == suffix) {
                    number = Trim(number.substr(0, number.size() - n));
                    scale = factor;
                    break;
                }
            }
        }
        double v = 0;
        if (!ParseReal(number, v)) {
            message = "'" + std::string(text) + "' is not a number";
            if (f.Type == Kind::Angle) message += " (radians, or degrees with 'deg')";
            return false;
        }
        v *= scale;
        if (v < f.Min || v > f.Max) {
            message = std::string(text) + " is out of range (" + RangeText(f) + ")";
            return false;
        }
        Store(s, f.Offset, float(v));
        return true;
    }
    case Kind::Color: {
        std::uint32_t packed = 0;
        if (!ParseColor(text, packed)) {
            message = "'" + std::string(text) + "' is not a colour (#RRGGBB or #RRGGBBAA)";
            return false;
        }
        Store(s, f.Offset, packed);
        return true;
    }
    case Kind::Flag: {
        std::uint8_t flag = 0;
        if (!ParseFlag(text, flag)) {
            message = "'" + std::string(text) + "' is not a flag (true or false)";
            return false;
        }
        Store(s, f.Offset, flag);
        return true;
    }
    case Kind::Effect: {
        for (const EffectName& e : EffectNames)
            if (EqualsNoCase(text, e.Name)) {
                Store(s, f.Offset, e.Value);
                return true;
            }
        std::int64_t v = 0;
        if (!ParseInteger(text, v) || v < 0 || v > 0xFFFFFFFF) {
            message = "'" + std::string(text) +
                      "' is neither an effect name (Add, AlphaBlend, Add2x, ...) nor a number";
            return false;
        }
        if (!EffectHasMeaning(std::uint32_t(v))) {
            message = std::string(text) + " is not a draw effect the canvas knows";
            return false;
        }
        Store(s, f.Offset, std::uint32_t(v));
        return true;
    }
    }
    return false;
}

const FieldSpec* FindField(std::string_view name) {
    for (const FieldSpec& f : Fields)
        if (name == f.Name) return &f;
    return nullptr;
}

// The value of a field of a record, for checking defaults: numbers only.
double NumericValue(const FieldSpec& f, const EffectSettings& s) {
    switch (f.Type) {
    case Kind::Int:
        return Load<std::int32_t>(s, f.Offset);
    case Kind::Float:
    case Kind::Angle:
        return Load<float>(s, f.Offset);
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// Parsing and formatting
// ---------------------------------------------------------------------------------
std::string FxError::Describe(std::string_view fileName) const {
    std::string text(fileName);
    if (Line > 0) text += ":" + std::to_string(Line);
    text += ": ";
    if (!Field.empty()) text += Field + ": ";
    return text + Message;
}

bool ParseEffectSource(std::string_view text, EffectSettings& settings, FxError& error) {
    settings = EffectSettings{};
    std::map<std::string, int, std::less<>> seen; // field -> line it was set on
    int lineNumber = 0;
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = {lineNumber, "", "expected 'Field = value'"};
            return false;
        }
        const std::string_view name = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        // A comment after the value: a '#' behind a blank, once the value has begun.
        for (std::size_t i = 1; i < value.size(); ++i)
            if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
                value = Trim(value.substr(0, i));
                break;
            }
        const FieldSpec* field = FindField(name);
        if (field == nullptr) {
            error = {lineNumber, "", "unknown field '" + std::string(name) + "'"};
            return false;
        }
        if (value.empty()) {
            error = {lineNumber, field->Name, "missing value"};
            return false;
        }
        if (auto it = seen.find(name); it != seen.end()) {
            error = {lineNumber, field->Name,
                     "set twice (first on line " + std::to_string(it->second) + ")"};
            return false;
        }
        seen.emplace(std::string(name), lineNumber);
        std::string message;
        if (!ParseValue(*field, value, settings, message)) {
            error = {lineNumber, field->Name, message};
            return false;
        }
    }
    // A field left out is zero; where zero is outside the range, the field is required.
    for (const FieldSpec& f : Fields) {
        if (seen.count(f.Name) != 0) continue;
        if (f.Type != Kind::Int && f.Type != Kind::Float && f.Type != Kind::Angle) continue;
        const double v = NumericValue(f, settings);
        if (v < f.Min || v > f.Max) {
            error = {0, f.Name, "missing; needs a value in " + RangeText(f)};
            return false;
        }
    }
    return true;
}

std::string FormatEffectSource(const EffectSettings& settings) {
    std::string out;
    for (const FieldSpec& f : Fields) {
        std::string value;
        switch (f.Type) {
        case Kind::Int:
            value = std::to_string(Load<std::int32_t>(settings, f.Offset));
            break;
        case Kind::Float:
        case Kind::Angle:
            value = FormatNumber(Load<float>(settings, f.Offset));
            break;
        case Kind::Color: {
            const std::uint32_t p = Load<std::uint32_t>(settings, f.Offset);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", p & 0xFF, (p >> 8) & 0xFF,
                          (p >> 16) & 0xFF, p >> 24);
            value = buffer;
            break;
        }
        case Kind::Flag:
            value = Load<std::uint8_t>(settings, f.Offset) != 0 ? "true" : "false";
            break;
        case Kind::Effect: {
            const std::uint32_t e = Load<std::uint32_t>(settings, f.Offset);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "0x%08X", e);
            value = buffer;
            for (const EffectName& n : EffectNames)
                if (n.Value == e) value = n.Name;
            break;
        }
        }
        std::string line = f.Name;
        line.resize(18, ' ');
        out += line + "= " + value + "\n";
    }
    return out;
}

bool CompileEffectFile(const std::string& path, EffectSettings& settings, std::string& error) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason)) {
        error = path + ": " + reason;
        return false;
    }
    FxError fxError;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!ParseEffectSource(text, settings, fxError)) {
        error = fxError.Describe(path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------
int RunFxCompile(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::printf("usage: pyrekit fx compile IN.fx OUT.pss\n\n"
                    "Compiles an effect source (lines 'Field = value', named like the fields\n"
                    "of the effect settings record; '#' comments; colours #RRGGBB[AA]; angles\n"
                    "in radians or with 'deg') into the 136-byte record of a .pss archive\n"
                    "record. Unknown fields and values out of range are rejected with the\n"
                    "file, line and field.\n\nEffect names:");
        for (const EffectName& e : EffectNames)
            std::printf(" %s", e.Name);
        std::printf(" (or a number)\n");
        return 0;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: pyrekit fx compile IN.fx OUT.pss\n");
        return 2;
    }
    EffectSettings settings;
    std::string error;
    if (!CompileEffectFile(args[0], settings, error)) {
        std::fprintf(stderr, "pyrekit fx compile: %s\n", error.c_str());
        return 1;
    }
    const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(settings);
    if (!WriteFileAtomically(args[1], bytes.data(), bytes.size(), error)) {
        std::fprintf(stderr, "pyrekit fx compile: %s: %s\n", args[1].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int RunFxDecompile(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::printf("usage: pyrekit fx decompile IN.pss [OUT.fx]\n\n"
                    "Writes the effect source of a 136-byte effect settings record (to\n"
                    "standard output when OUT.fx is not given). Flags come out as true or\n"
                    "false and the reserved bytes are not kept.\n");
        return 0;
    }
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: pyrekit fx decompile IN.pss [OUT.fx]\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(args[0], bytes, error)) {
        std::fprintf(stderr, "pyrekit fx decompile: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    if (bytes.size() != pyrelume::EffectSettingsSize) {
        std::fprintf(stderr,
                     "pyrekit fx decompile: %s: %zu bytes; an effect record has exactly %zu\n",
                     args[0].c_str(), bytes.size(), pyrelume::EffectSettingsSize);
        return 1;
    }
    const std::string text = FormatEffectSource(pyrelume::DecodeEffectSettings(bytes));
    if (args.size() == 1) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (!WriteFileAtomically(args[1], text.data(), text.size(), error)) {
        std::fprintf(stderr, "pyrekit fx decompile: %s: %s\n", args[1].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

} // namespace pyrekit
