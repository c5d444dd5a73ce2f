/*
 * Translates effect settings between their struct and a text of 'Field = value' lines, in both
 * directions, with one table of fields in charge of names, types, ranges and byte offsets.
 * ParseEffectSource splits the text into lines, looks each name up in the table and has ParseValue
 * check the value and copy it into the struct; after the last line it checks the fields left out
 * and collects warnings. FormatEffectSource walks the same table the other way and picks number
 * texts that parse back to the same floats. CheckEffectSettings applies the ranges to a finished
 * struct, and FieldsTable prints the table as help. No state is kept between calls.
 */
#include "FxCompile.h"

#include "ContentFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <vector>

namespace pyrekit {

using pyrelume::EffectSettings;

// ---------------------------------------------------------------------------------
// Field table
// ---------------------------------------------------------------------------------
namespace {

// The kind fixes how the field is stored: Int as a 32-bit signed integer, Float and Angle as a
// float, Color and Effect as 32 unsigned bits, Flag as one byte. A row whose kind does not fit its
// member would make Store and Load touch the wrong number of bytes.
enum class Kind { Int, Float, Angle, Color, Flag, Effect };

// One row of the field table. Color, Flag and Effect rows carry 0 for both Min and Max, and the
// range checks pass over them by their kind.
struct FieldSpec {
    const char* Name;
    Kind Type;
    // Byte position of the member in EffectSettings, where Store and Load copy the value.
    std::size_t Offset;
    double Min; // inclusive range of Int, Float and Angle (radians) values
    double Max;
    const char* Unit;
    const char* Meaning;
};

constexpr double Pi = std::numbers::pi;

// Ranges keep an effect within what the show can carry: a pool of 5000 particles, a
// 1024 x 768 screen, no division by a zero life or middle time. Angles may wind a few
// turns for spinning sprites.
#define FX_FIELD(name, kind, lo, hi, unit, meaning)                                                \
    { #name, Kind::kind, offsetof(EffectSettings, name), lo, hi, unit, meaning }
// The order of rows matters. A row ending in Min must be followed at once by its Max, because the
// warning pass in ParseEffectSource compares neighbours; sources and the help table are also
// written in this order. The 1e-6 on Spread lets a full turn through after rounding: 2 Pi is
// 6.28318531, but the nearest float is about 6.28318548.
const FieldSpec Fields[] = {
    FX_FIELD(FirstPattern, Int, 0, 1023, "pattern", "pattern of the sprite sheet at birth"),
    FX_FIELD(
        LastPattern, Int, -1, 1023, "pattern",
        "pattern at the end of life, reached step by step; -1 (or FirstPattern): no animation"),
    FX_FIELD(Effect, Effect, 0, 0, "name",
             "how sprites blend: Add, AlphaBlend, Add2x, ... or a code"),
    FX_FIELD(EmitRate, Int, 0, 250000, "1/s", "particles born per second while emitting"),
    FX_FIELD(EmitDuration, Float, 0, 60, "s", "how long the effect emits after its launch"),
    FX_FIELD(LifeMin, Float, 0.02, 30, "s", "shortest life of a particle"),
    FX_FIELD(LifeMax, Float, 0.02, 30, "s", "longest life of a particle"),
    FX_FIELD(Direction, Angle, -4 * Pi, 4 * Pi, "angle",
             "centre of the emission cone; 0 points down the screen, 90 deg to the right"),
    FX_FIELD(Spread, Angle, 0, 2 * Pi + 1e-6, "angle",
             "width of the emission cone; 360 deg: all round"),
    FX_FIELD(AlignToMotion, Flag, 0, 0, "flag", "turn each sprite along its flight"),
    FX_FIELD(SpeedMin, Float, -4000, 4000, "px/s", "slowest start speed"),
    FX_FIELD(SpeedMax, Float, -4000, 4000, "px/s", "fastest start speed"),
    FX_FIELD(WeightMin, Float, -500, 500, "10 px/s^2", "least gravity (down the screen)"),
    FX_FIELD(WeightMax, Float, -500, 500, "10 px/s^2", "most gravity"),
    FX_FIELD(RadialAccelMin, Float, -500, 500, "10 px/s^2",
             "least push away from the launch point"),
    FX_FIELD(RadialAccelMax, Float, -500, 500, "10 px/s^2", "most push away from the launch point"),
    FX_FIELD(TangentAccelMin, Float, -500, 500, "10 px/s^2", "least push clockwise around it"),
    FX_FIELD(TangentAccelMax, Float, -500, 500, "10 px/s^2", "most push clockwise around it"),
    FX_FIELD(SizeStart, Float, 0, 16, "scale",
             "sprite scale at birth; 1 is the pattern's own size"),
    FX_FIELD(SizeMiddle, Float, 0, 16, "scale", "sprite scale at MiddleTime"),
    FX_FIELD(SizeEnd, Float, 0, 16, "scale", "sprite scale at death"),
    FX_FIELD(SizeVariation, Float, 0, 1, "fraction",
             "birth scale drawn up to this far from SizeStart toward SizeMiddle"),
    FX_FIELD(RotationStart, Angle, -64 * Pi, 64 * Pi, "angle", "sprite turn at birth"),
    FX_FIELD(RotationMiddle, Angle, -64 * Pi, 64 * Pi, "angle", "sprite turn at MiddleTime"),
    FX_FIELD(RotationEnd, Angle, -64 * Pi, 64 * Pi, "angle", "sprite turn at death"),
    FX_FIELD(RotationVariation, Float, 0, 1, "fraction",
             "birth turn drawn up to this far from RotationStart toward RotationMiddle"),
    FX_FIELD(ColorStart, Color, 0, 0, "colour", "colour at birth, #RRGGBB or #RRGGBBAA"),
    FX_FIELD(ColorMiddle, Color, 0, 0, "colour", "colour at MiddleTime"),
    FX_FIELD(ColorEnd, Color, 0, 0, "colour", "colour at death"),
    FX_FIELD(ColorVariation, Float, 0, 1, "fraction",
             "birth colour drawn up to this far toward ColorMiddle (red, green, blue)"),
    FX_FIELD(AlphaVariation, Float, 0, 1, "fraction", "the same for alpha, drawn on its own"),
    FX_FIELD(MiddleTime, Float, 0.01, 1, "fraction of life",
             "when the second phase (middle to end) begins"),
    FX_FIELD(ReverseDrawOrder, Flag, 0, 0, "flag", "draw the youngest particles first"),
};
#undef FX_FIELD

// Named draw effects. Plain values pack source factor, destination factor and blend
// operation (one byte each); the 0x7FFFFFFx values are the canvas's special effects.
struct EffectName {
    const char* Name;
    std::uint32_t Value;
};
// ParseValue accepts these names in either letter case, and FormatEffectSource writes the name in
// place of the number when the value is listed here. Values should stay distinct, or a code would
// have two names to be written as.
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
    // The special values have 0x7F in their top byte, which the plain test below refuses, so they
    // must be decided first.
    if (value >= 0x7FFFFFF0u && value <= 0x7FFFFFF6u) return value != 0x7FFFFFF5u;
    // Add, 0x000104, splits into source 4, destination 1, operation 0 and top 0, and passes.
    // 0x00000B has source 11 and fails.
    const std::uint32_t source = value & 0xFF, dest = (value >> 8) & 0xFF;
    const std::uint32_t op = (value >> 16) & 0xFF, top = value >> 24;
    return top == 0 && source <= 10 && dest <= 10 && op <= 4;
}

// Returns a view into the same characters, so the text behind it must stay alive. Dropping '\r' is
// what lets files with CRLF line ends parse, since the parser splits at '\n' alone.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Folds ASCII letters by hand, so the result does not depend on the locale; other bytes must match
// exactly.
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

// Nine significant digits without trailing zeros, for messages and the help table: 0.02 stays
// "0.02" and 250000 stays "250000".
std::string FormatNumber(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

// Angles are shown in degrees, the unit sources are written in.
std::string RangeText(const FieldSpec& f) {
    // Rounding to whole degrees hides the small slack in a limit: Spread's maximum of 2 Pi + 1e-6
    // reads as 360.
    if (f.Type == Kind::Angle)
        return FormatNumber(std::round(f.Min * 180 / Pi)) + " .. " +
               FormatNumber(std::round(f.Max * 180 / Pi)) + " deg";
    return FormatNumber(f.Min) + " .. " + FormatNumber(f.Max);
}

// The shortest decimal that reads back as the same float.
std::string ShortestFloat(float v) {
    // to_chars writes no terminating zero, so the length of the text has to come from r.ptr.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// An angle in degrees: the shortest decimal whose conversion back to radians gives the
// same float, so a decompiled source compiles to the same bytes.
std::string DegreesText(float radians) {
    if (radians == 0.0f) return "0 deg";
    const double degrees = double(radians) * 180.0 / Pi;
    // Tries 0 decimals first and adds one at a time. The float nearest to Pi / 2 is about
    // 90.0000025 degrees; "90" already converts back to that float, so the text is "90 deg" and
    // not the long decimal.
    for (int decimals = 0; decimals <= 17; ++decimals) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, degrees);
        // This repeats the arithmetic of ParseValue: the number times Pi / 180.0 in double, then
        // cast to float. If one of the two changes, the other must follow, or written angles may
        // come back as a neighbouring float.
        if (float(std::strtod(buffer, nullptr) * (Pi / 180.0)) == radians)
            return std::string(buffer) + " deg";
    }
    // When no decimal tried gives the float back, radians do: ParseValue reads a 'rad' number
    // straight into a float with no conversion in between.
    return ShortestFloat(radians) + " rad";
}

// A field name as a "did you mean" compares it: lower case, with the long words an
// author may type spelt as the fields spell them.
std::string NearForm(std::string_view name) {
    std::string text;
    for (char c : name)
        text += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    // Each replacement is shorter than its word and does not contain it, so the inner loop ends.
    // "ColourStart" becomes "colorstart", the same form as the field ColorStart, which makes their
    // distance 0.
    for (auto [word, short_] : {std::pair{"maximum", "max"}, std::pair{"minimum", "min"},
                                std::pair{"colour", "color"}, std::pair{"acceleration", "accel"}})
        for (std::size_t at; (at = text.find(word)) != std::string::npos;)
            text.replace(at, std::strlen(word), short_);
    return text;
}

// Edits that turn a into b (letters, case ignored), for "did you mean".
std::size_t EditDistance(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    // A single row of the usual edit distance table is kept. After round i, row[j] is the cost of
    // turning the first i letters of a into the first j letters of b, with insert, delete and
    // replace costing 1 each. "SpedMax" against "SpeedMax" gives 1; two swapped neighbours count
    // as 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's row[j - 1], which the loop has overwritten by the time it is
        // needed for a match or a replacement.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Integers: decimal with an optional sign, or 0x hexadecimal.
bool ParseInteger(std::string_view text, std::int64_t& value) {
    // Hexadecimal takes no sign and at most 32 bits. The result is not wrapped to a negative
    // number: 0xFFFFFFFF is 4294967295, so it does not stand for the -1 of LastPattern.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t u = 0;
        const auto r = std::from_chars(text.data() + 2, text.data() + text.size(), u, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || u > 0xFFFFFFFFu)
            return false;
        value = std::int64_t(u);
        return true;
    }
    const char* begin = text.data();
    // from_chars takes a leading minus but refuses a plus, so the plus is stepped over here.
    if (!text.empty() && text[0] == '+') ++begin;
    const auto r = std::from_chars(begin, text.data() + text.size(), value);
    // The number must reach to the end of the text: "12px" stops at the 'p' and is refused.
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && begin != r.ptr;
}

// Like ParseInteger without the hexadecimal form. from_chars also reads "inf" and "nan"; isfinite
// turns them away, which the range test in ParseValue relies on, as a NaN is neither below Min nor
// above Max. The decimal sign is a point in any locale.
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
    // Alpha starts at 255, so a colour of six digits is opaque.
    std::uint32_t channels[4] = {0, 0, 0, 255};
    // i moves one digit pair at a time and i / 2 is the channel. "#FF8000" gives 255, 128, 0 and
    // the preset 255, packed as 0xFF0080FF.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        channels[i / 2] = std::uint32_t(hi * 16 + lo);
    }
    packed = channels[0] | (channels[1] << 8) | (channels[2] << 16) | (channels[3] << 24);
    return true;
}

// The comma in each return sets flag and then yields true; text that matches no word leaves flag
// untouched.
bool ParseFlag(std::string_view text, std::uint8_t& flag) {
    for (const char* yes : {"true", "yes", "on", "1"})
        if (EqualsNoCase(text, yes)) return flag = 1, true;
    for (const char* no : {"false", "no", "off", "0"})
        if (EqualsNoCase(text, no)) return flag = 0, true;
    return false;
}

// The type of value decides how many bytes are written, so callers must cast to the exact type of
// the member, as ParseValue does. Copying bytes avoids reading or writing the struct through a
// pointer of another type.
template <typename T> void Store(EffectSettings& s, std::size_t offset, T value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&s) + offset, &value, sizeof value);
}

// The counterpart of Store; T must likewise be the member's own type.
template <typename T> T Load(const EffectSettings& s, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&s) + offset, sizeof value);
    return value;
}

// Parses and range-checks one value into the record. False with a message.
bool ParseValue(const FieldSpec& f, std::string_view text, EffectSettings& s,
                std::string& message) {
    // Each case stores its value only after all its checks have passed, so a refused value leaves
    // the field as it was.
    switch (f.Type) {
    case Kind::Int: {
        std::int64_t v = 0;
        if (!ParseInteger(text, v)) {
            message = "'" + std::string(text) + "' is not a whole number";
            return false;
        }
        // The test runs on 64 bits before the cast below; the limits in the table fit in 32 bits,
        // so nothing is cut off.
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
            // The unit must be in lower case and may follow the number with or without a blank:
            // "90 deg" and "90deg" both leave "90" and a factor of Pi / 180. A unit with no number
            // before it is not split off, so it fails below as not a number.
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
        // The number before scaling is kept for the hint below.
        const double given = v;
        v *= scale;
        if (v < f.Min || v > f.Max) {
            message = std::string(text) + " is out of range (" + RangeText(f) + ")";
            // A bare number that fits as degrees was most likely meant as degrees.
            const double asDegrees = given * Pi / 180.0;
            // number equals text just when no unit was cut off. Direction = 90 is beyond 4 Pi,
            // about 12.57, but 90 degrees are 1.57 and fit, so the message proposes '90 deg'.
            if (f.Type == Kind::Angle && number == text && asDegrees >= f.Min && asDegrees <= f.Max)
                message += "; did you mean '" + std::string(text) + " deg'?";
            return false;
        }
        // Without a unit the float is read directly, so that the shortest decimal of a
        // float always gives that float back.
        float stored = float(v);
        // The scale is 1.0 for Float fields, bare angles and 'rad'. Going through double first
        // would round twice and could land on a neighbouring float. If the number is too small for
        // a float, from_chars reports an error and leaves stored alone, so the cast value stays.
        if (scale == 1.0)
            std::from_chars(number.data() + (number[0] == '+' ? 1 : 0),
                            number.data() + number.size(), stored);
        Store(s, f.Offset, stored);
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
        // The upper limit is tested on 64 bits, because the casts below would silently drop higher
        // bits and turn a wrong number into a valid code.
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
    // Reached only by a Kind without a case above, as each case returns by itself.
    return false;
}

// The match is exact, letter case included; a name wrong only in case gets the right field
// proposed by the caller. The pointer leads into the static table and stays valid; it is null for
// an unknown name.
const FieldSpec* FindField(std::string_view name) {
    for (const FieldSpec& f : Fields)
        if (name == f.Name) return &f;
    return nullptr;
}

// The value of a field of a record, for checking defaults: numbers only.
double NumericValue(const FieldSpec& f, const EffectSettings& s) {
    // A 32-bit integer and a float both fit a double exactly, so comparing the result with Min and
    // Max adds no rounding.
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
std::string FxError::Describe(std::string_view fileName, bool warning) const {
    std::string text(fileName);
    if (Line > 0) text += ":" + std::to_string(Line);
    text += warning ? ": warning: " : ": ";
    if (!Field.empty()) text += Field + ": ";
    return text + Message;
}

// For callers that want no warnings: they are collected and dropped.
bool ParseEffectSource(std::string_view text, EffectSettings& settings, FxError& error) {
    std::vector<FxError> ignored;
    return ParseEffectSource(text, settings, error, ignored);
}

// Control characters other than line ends, tab and form feed mark a binary. The loop variable must
// be unsigned: as signed char, the bytes of UTF-8 text above 0x7F would be negative and count as
// control characters.
bool LooksBinary(std::string_view text) {
    for (unsigned char c : text)
        if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f')) return true;
    return false;
}

bool ParseEffectSource(std::string_view text, EffectSettings& settings, FxError& error,
                       std::vector<FxError>& warnings) {
    // Both outputs are reset, so nothing of an earlier call shows through. After a false return,
    // settings may hold the values of the lines before the error and should not be used.
    settings = EffectSettings{};
    warnings.clear();
    // Editors on some systems start a UTF-8 file with a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (LooksBinary(text)) {
        error = {0, "", "binary file, not effect source"};
        // A compiled record passed in by mistake is recognised by its exact size, so the message
        // can name the command that turns it into source.
        if (text.size() == pyrelume::EffectSettingsSize)
            error.Message += " (an effect record? see 'pyrekit fx decompile')";
        return false;
    }
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, int, std::less<>> seen; // field -> line it was set on
    int lineNumber = 0;
    // With <=, an empty text and the end after a last '\n' each give one more empty line, which is
    // skipped. The loop ends because pos moves to at least one past the end of the text.
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the numbers in messages agree
        // with an editor's.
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
                // The search starts at the second character, so the '#' that opens a colour is
                // kept: "#FF0000 # red" is cut to "#FF0000".
                value = Trim(value.substr(0, i));
                break;
            }
        const FieldSpec* field = FindField(name);
        if (field == nullptr) {
            error = {lineNumber, "", "unknown field '" + std::string(name) + "'"};
            const FieldSpec* nearest = nullptr;
            std::size_t best = 4; // more edits than this is another word
            for (const FieldSpec& f : Fields)
                if (const std::size_t d = EditDistance(NearForm(name), NearForm(f.Name));
                    d < best) {
                    // Since the distance must be below best, at most three edits qualify, and of
                    // equally near fields the first in the table wins.
                    best = d;
                    nearest = &f;
                }
            if (nearest != nullptr)
                error.Message += "; did you mean " + std::string(nearest->Name) + "?";
            return false;
        }
        if (value.empty()) {
            error = {lineNumber, field->Name, "missing value"};
            return false;
        }
        // A second setting of the same field is refused rather than allowed to replace the first.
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
        // Colours, flags and draw effects have no range, so they may always be left out.
        if (f.Type != Kind::Int && f.Type != Kind::Float && f.Type != Kind::Angle) continue;
        const double v = NumericValue(f, settings);
        // This makes LifeMin, LifeMax and MiddleTime required, the three fields whose Min is above
        // 0. A field set in the source has passed its check already and was skipped above.
        if (v < f.Min || v > f.Max) {
            error = {0, f.Name, "missing; needs a value in " + RangeText(f)};
            return false;
        }
    }
    // A minimum above its maximum is legal (the draw picks between them either way) but
    // is nearly always a slip.
    for (std::size_t i = 0; i + 1 < std::size(Fields); ++i) {
        const std::string_view lowName = Fields[i].Name;
        // Works on the table order: the row after a Min is its Max. The loop stops one row short
        // so that Fields[i + 1] exists.
        if (!lowName.ends_with("Min")) continue;
        const FieldSpec& high = Fields[i + 1];
        const double low = NumericValue(Fields[i], settings), top = NumericValue(high, settings);
        if (low > top) {
            const auto line = seen.find(lowName);
            warnings.push_back(
                {line != seen.end() ? line->second : 0, std::string(lowName),
                 FormatNumber(low) + " exceeds " + high.Name + " " + FormatNumber(top)});
        }
    }
    // A sprite runs from FirstPattern to LastPattern over its life, and a LastPattern
    // left out is 0: a FirstPattern alone animates backwards to pattern 0. Given both,
    // backwards is what the author asked for.
    const auto first = seen.find("FirstPattern"), last = seen.find("LastPattern");
    // FirstPattern = 8 alone leaves LastPattern at 0 and warns about running from 8 to 0.
    // LastPattern alone cannot warn, because FirstPattern is then 0 and nothing from 0 up lies
    // below it; -1 is let through as no animation.
    if ((first == seen.end() || last == seen.end()) && settings.LastPattern >= 0 &&
        settings.LastPattern < settings.FirstPattern)
        warnings.push_back(
            {first != seen.end() ? first->second : 0, "FirstPattern",
             std::to_string(settings.FirstPattern) +
                 " without LastPattern: the sprite animates backwards from pattern " +
                 std::to_string(settings.FirstPattern) + " to " +
                 std::to_string(settings.LastPattern) +
                 "; give LastPattern = -1 for no animation, or the pattern to end on"});
    return true;
}

// For settings that did not come through the parser. Stops at the first bad field in table order;
// colours and flags pass with any bits, and a Min above its Max is not reported.
bool CheckEffectSettings(const EffectSettings& settings, FxError& error) {
    for (const FieldSpec& f : Fields) {
        std::string problem;
        if (f.Type == Kind::Int || f.Type == Kind::Float || f.Type == Kind::Angle) {
            const double v = NumericValue(f, settings);
            // Written as a negated "inside" test so that a NaN, for which both comparisons are
            // false, is refused.
            if (!(v >= f.Min && v <= f.Max))
                problem = (f.Type == Kind::Angle ? DegreesText(float(v)) : FormatNumber(v)) +
                          " is out of range (" + RangeText(f) + ")";
        } else if (f.Type == Kind::Effect) {
            const auto code = Load<std::uint32_t>(settings, f.Offset);
            if (!EffectHasMeaning(code)) problem = std::to_string(code) + " is no draw effect";
        }
        if (!problem.empty()) {
            error = {0, f.Name, problem};
            return false;
        }
    }
    return true;
}

// Gives other files the same float text that FormatEffectSource writes, since ShortestFloat is
// local to this one.
std::string FloatText(float v) {
    return ShortestFloat(v);
}

std::string FieldsTable(bool markdown) {
    std::string out;
    auto row = [&](const std::string& name, const std::string& unit, const std::string& range,
                   const std::string& fallback, const std::string& meaning) {
        char line[512];
        // The header is recognised by out still being empty, so its row must be the first call. In
        // Markdown it is the one row whose name gets no backticks.
        const bool header = out.empty();
        if (markdown)
            std::snprintf(
                line, sizeof line,
                header ? "| %s | %s | %s | %s | %s |\n" : "| `%s` | %s | %s | %s | %s |\n",
                name.c_str(), unit.c_str(), range.c_str(), fallback.c_str(), meaning.c_str());
        else
            std::snprintf(line, sizeof line, "%-18s %-16s %-24s %-8s %s\n", name.c_str(),
                          unit.c_str(), range.c_str(), fallback.c_str(), meaning.c_str());
        out += line;
    };
    row("Field", "Unit", "Range", "Default", "Meaning");
    if (markdown) out += "|---|---|---|---|---|\n";
    for (const FieldSpec& f : Fields) {
        std::string range, unit = f.Unit, fallback = "0";
        switch (f.Type) {
        case Kind::Int:
        case Kind::Float:
            range = FormatNumber(f.Min) + " .. " + FormatNumber(f.Max);
            // Agrees with the parser's rule for missing fields as long as no range lies wholly
            // below 0.
            if (f.Min > 0) fallback = "required";
            break;
        case Kind::Angle:
            range = FormatNumber(std::round(f.Min * 180 / Pi)) + " .. " +
                    FormatNumber(std::round(f.Max * 180 / Pi)) + " deg";
            // Replaces the table's plain "angle": sources may give either unit, while the range
            // beside it is in degrees.
            unit = "rad, or deg";
            break;
        case Kind::Color:
            range = "#RRGGBB[AA]";
            fallback = "#00000000";
            break;
        case Kind::Flag:
            range = "true/false";
            fallback = "false";
            break;
        case Kind::Effect:
            range = "see below";
            fallback = "0 (none)";
            break;
        }
        row(f.Name, unit, range, fallback, f.Meaning);
    }
    out += markdown ? "\nEffect names: " : "\nEffect names:";
    for (const EffectName& e : EffectNames)
        out += std::string(markdown ? "`" : " ") + e.Name + (markdown ? "` " : "");
    out += "(or a number).\n";
    return out;
}

// Writes all fields, zeros included, and does not check them: settings outside the ranges give a
// source that ParseEffectSource refuses. CheckEffectSettings tells beforehand.
std::string FormatEffectSource(const EffectSettings& settings) {
    std::string out;
    for (const FieldSpec& f : Fields) {
        std::string value;
        switch (f.Type) {
        case Kind::Int:
            value = std::to_string(Load<std::int32_t>(settings, f.Offset));
            break;
        case Kind::Float:
            value = ShortestFloat(Load<float>(settings, f.Offset));
            break;
        case Kind::Angle:
            value = DegreesText(Load<float>(settings, f.Offset));
            break;
        case Kind::Color: {
            const std::uint32_t p = Load<std::uint32_t>(settings, f.Offset);
            char buffer[16];
            // Alpha is always written, because the parser would take a colour of six digits as
            // opaque. 0xFF0080FF becomes "#FF8000FF".
            std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", p & 0xFF, (p >> 8) & 0xFF,
                          (p >> 16) & 0xFF, p >> 24);
            value = buffer;
            break;
        }
        case Kind::Flag:
            // Any non-zero byte counts as true and is read back as 1.
            value = Load<std::uint8_t>(settings, f.Offset) != 0 ? "true" : "false";
            break;
        case Kind::Effect: {
            const std::uint32_t e = Load<std::uint32_t>(settings, f.Offset);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "0x%08X", e);
            // The number is the fallback for a code without a name; the parser reads this
            // hexadecimal form back. 0x00000104 is replaced by "Add".
            value = buffer;
            for (const EffectName& n : EffectNames)
                if (n.Value == e) value = n.Name;
            break;
        }
        }
        std::string line = f.Name;
        // Pads the name so that the '=' signs line up. resize would also cut a name of more than
        // 18 characters; the longest now, RotationVariation, has 17.
        line.resize(18, ' ');
        out += line + "= " + value + "\n";
    }
    return out;
}

bool CompileEffectFile(const std::string& path, EffectSettings& settings, std::string& error,
                       std::vector<std::string>* warnings) {
    // On failure, error starts with the path and warnings is left untouched, even if some were
    // found. On success they are appended to what the caller's list already holds; a null list
    // drops them.
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason)) {
        error = path + ": " + reason;
        return false;
    }
    FxError fxError;
    std::vector<FxError> found;
    // The view borrows from bytes, which therefore has to live until parsing is done; errors and
    // warnings hold their own copies of the text.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!ParseEffectSource(text, settings, fxError, found)) {
        error = fxError.Describe(path);
        return false;
    }
    if (warnings != nullptr)
        for (const FxError& w : found)
            warnings->push_back(w.Describe(path, true));
    return true;
}

} // namespace pyrekit
