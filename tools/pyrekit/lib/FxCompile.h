// FxCompile: the readable source form of an effect (".fx") and its compiler to the
// 136-byte effect settings record (".pss").
//
// An effect source is a list of `Field = value` lines, one per field of EffectSettings
// and named exactly like it:
//
//     # Peony: a round burst of warm stars.
//     Effect       = Add               # how the sprites blend (a name or a number)
//     EmitRate     = 5000              # particles per second
//     Direction    = 0 deg             # angles in radians, or in degrees with "deg"
//     ColorStart   = #FFE8C0FF         # #RRGGBB or #RRGGBBAA
//     AlignToMotion = false            # flags: true/false, yes/no, on/off, 1/0
//
// A "#" at the start of a line, or after a value and a blank, starts a comment; blank
// lines are ignored; field names are matched exactly (case included). Every field may
// appear once. A field that is not given is zero, as in an all-zero record, so the
// fields whose allowed range excludes zero (life, middle time) must be given. The
// reserved bytes of the record are always zero.
//
// Every value is checked against a range that keeps the show sane (pool of 5000,
// 1024 x 768 screen, no division by a zero life or middle time); anything else is
// rejected with the line, the field and the reason.
//
// Relies on: particles/EffectSettings.
#pragma once

#include "particles/EffectSettings.h"

#include <string>
#include <string_view>
#include <vector>

namespace pyrekit {

// Where and why a source was rejected. Line is 1-based; 0 when the problem is not on
// one line (a missing field). Field is empty when no field is concerned.
struct FxError {
    int Line = 0;
    std::string Field;
    std::string Message;

    // "FILE:LINE: FIELD: MESSAGE", leaving out what is not known; a warning says so
    // after the place: "FILE:LINE: warning: FIELD: MESSAGE".
    std::string Describe(std::string_view fileName, bool warning = false) const;
};

// Parses a whole source. On false, settings is unspecified and error says why. A
// leading byte-order mark is skipped; a file with NUL or other control bytes is a
// "binary file, not effect source". An unknown field names the nearest one ("did you
// mean SpeedMax?"); a bare angle out of range that fits in degrees suggests "deg".
bool ParseEffectSource(std::string_view text, pyrelume::EffectSettings& settings, FxError& error);
// The same, with what is legal but likely a slip (a minimum above its maximum) in
// warnings.
bool ParseEffectSource(std::string_view text, pyrelume::EffectSettings& settings, FxError& error,
                       std::vector<FxError>& warnings);

// True when text holds bytes no effect source has (NUL, control characters).
bool LooksBinary(std::string_view text);

// True when every value of a record lies within the compiler's ranges and its draw
// effect is one the canvas knows; else error names the field.
bool CheckEffectSettings(const pyrelume::EffectSettings& settings, FxError& error);

// The source form of a record: every field on its own line, in record order, numbers
// as the shortest decimal that reads back to the same float and angles in degrees, so
// that ParseEffectSource gives the same record back (flags come back as 0 or 1,
// reserved bytes as 0). Values outside the compiler's ranges are written as they are.
std::string FormatEffectSource(const pyrelume::EffectSettings& settings);

// The shortest decimal that reads back as the same float ("0.3", not "0.300000012").
std::string FloatText(float v);

// Every field with its unit, range, default and meaning: a text table, or Markdown.
std::string FieldsTable(bool markdown);

// Reads and parses a source file. On false, error is one line naming the file; the
// warnings, one line each naming the file, go to warnings when given.
bool CompileEffectFile(const std::string& path, pyrelume::EffectSettings& settings,
                       std::string& error, std::vector<std::string>* warnings = nullptr);

} // namespace pyrekit
