// RecordContent: whether a record's data is what its name and type say it is, the way
// the show will read it. Used by "verify" (every record) and by "add" and "pack" (every
// new record) so that wrong content is found before the show quietly skips it.
//
// Kinds, by name and type:
//   *.pss        an effect record: 136 bytes with every value inside the compiler's ranges;
//                the show loads effects only from names ending in ".pss" in lower case (the
//                particle manager's own rule), so a ".PSS" name, or an effect record under
//                any other name, is named as one the show will not load;
//   type 1       a picture record (also any *.image name): it decodes and fits the limits;
//   *.wav, *.ogg, *.mp3, modules
//                a sound: the data starts the way that format does;
//   anything else is data the show does not interpret, and passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pyrekit {

// Empty when the data fits its kind, else one line saying what is wrong.
std::string RecordContentProblem(const std::string& name, std::int32_t recordType,
                                 const std::vector<std::uint8_t>& data);

// Patterns a picture record holds (what the show's picture makes of its header), or -1
// when the data is not a picture record.
std::int64_t PicturePatternCount(const std::vector<std::uint8_t>& data);

bool EndsWithNoCase(const std::string& text, const std::string& suffix);

// True when the show loads the record of this name as an effect (the particle manager's
// rule, not a copy of it).
bool ShowLoadsEffect(const std::string& name);
// The name under which the show would load an effect record now named `name`: the name
// itself when it loads, a ".PSS" ending in lower case, else the name with ".pss" added.
std::string LoadedEffectName(const std::string& name);
// True when data is an effect record the compiler could have made: 136 bytes, every
// value within its range.
bool IsEffectRecord(const std::vector<std::uint8_t>& data);

} // namespace pyrekit
