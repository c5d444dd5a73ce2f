// EffectLookCheck: the content build's look warnings for one effect at a time, for the
// commands of the authoring loop (fx compile, fx preview, fx watch).
//
// The effect is measured as the content build measures its effects (EffectLook) and
// checked by the same rules (LookWarnings). A burst that shows no light, or clips to a
// flat patch, is a fault of the effect alone. "Looks nearly the same" needs the other
// effects of a show, which come from an archive: every record the show loads as an
// effect, except the one this effect is a new version of (the record the content build
// makes of its file, by name) and any that holds this very effect (a record taken out
// of the archive to be previewed). Without an archive only the effect's own faults are
// found.
//
// The sprites are the archive's particle sheet (its first picture, as the show takes
// it) when that is laid out as the default content's sheet, else the default content's
// sheet itself, whatever sprite a preview draws with: the measures and their limits are
// made for it.
//
// Relies on: EffectLook, ContentPictures, ContentBuild (record names), RecordContent (the
// show's name rule), archive/Archive.
#pragma once

#include "ContentPictures.h"
#include "EffectLook.h"

#include "archive/Archive.h"
#include "particles/EffectSettings.h"

#include <string>
#include <vector>

namespace pyrekit {

class EffectLookCheck {
public:
    // Takes the sheet of archive (open, or none) and, with compare, measures its effects
    // to compare each effect checked later with them; they are named "LABEL:RECORD" in
    // warnings. A record that does not load (a secure one without its key) is left out.
    // Measuring the effects of the default archive takes about as long as a dozen
    // checks of one effect.
    explicit EffectLookCheck(pyrelume::Archive* archive = nullptr, const std::string& label = "",
                             bool compare = true);

    // How many effects each effect is compared with.
    int ComparedEffects() const { return int(others_.size()); }

    // The warnings about the effect of file (a source or a record), named by file in
    // them; empty when it is fine.
    std::vector<std::string> Warnings(const pyrelume::EffectSettings& settings,
                                      const std::string& file) const;
    // The same for its look measured with Sheet() (an EffectLookMeasure run to its end).
    std::vector<std::string> Warnings(const pyrelume::EffectSettings& settings,
                                      const EffectLook& look, const std::string& file) const;
    const ContentPicture& Sheet() const { return sheet_; }

private:
    struct Other {
        std::string Record;
        pyrelume::EffectSettingsBytes Bytes;
        NamedLook Look;
    };
    ContentPicture sheet_;
    std::vector<Other> others_;
};

} // namespace pyrekit
