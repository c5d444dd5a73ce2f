// RecordContent: whether a record's data is what its name and type say it is, the way
// the show will read it. Used by "verify" (every record) and by "add" and "pack" (every
// new record) so that wrong content is found before the show quietly skips it.
//
// Kinds, by name and type:
//   *.pss        an effect record: 136 bytes with every value inside the compiler's ranges;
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

} // namespace pyrekit
