// The names effects are loaded by, as pyrekit tells them, against the particle manager's
// own loading: for a table of record names, each holding one good effect record beside a
// sprite sheet, "verify" passes exactly when the manager makes a template of the record,
// and where it fails, the name it asks for is one the manager loads.
#include "ContentTestSupport.h"

#include "archive/Archive.h"
#include "archive/ArchiveWriter.h"
#include "particles/ParticleManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace content_test;

class EffectNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        ASSERT_TRUE(fs::exists(Pyrekit())) << "pyrekit not built at " << Pyrekit();
        const std::string archive = std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
        ASSERT_EQ(Run({"extract", archive + ":particles.image", "-o", P("sheet.image")}).status, 0);
        ASSERT_EQ(Run({"extract", archive + ":peony_red.pss", "-o", P("peony.pss")}).status, 0);
    }

    // An archive of the sprite sheet and the effect under name, written without pyrekit's
    // checks (they are what is tested).
    std::string ArchiveWithEffectAs(const std::string& name) {
        pyrelume::ArchiveWriter writer;
        std::string error;
        pyrelume::RecordOptions picture;
        picture.RecordType = 1;
        EXPECT_TRUE(writer.Add("particles.image", ReadBytes(P("sheet.image")), picture, error));
        EXPECT_TRUE(writer.Add(name, ReadBytes(P("peony.pss")), {}, error));
        const std::string path = P("effect.bas");
        EXPECT_TRUE(writer.Write(path, error)) << error;
        return path;
    }

    // The templates the show's manager makes of the archive.
    static int TemplatesLoaded(const std::string& path) {
        pyrelume::Archive archive;
        archive.SetFileName(path);
        archive.SetOpenMode(pyrelume::opReadOnly);
        EXPECT_TRUE(archive.EnsureOpen());
        pyrelume::ParticleManager manager;
        return manager.LoadTemplates(archive);
    }

    std::string P(const std::string& name) const { return scratch.P(name); }
    RunResult Run(const std::vector<std::string>& args) const { return scratch.Run(args); }

    ScratchDir scratch;
};

TEST_F(EffectNamesTest, VerifyPassesExactlyTheEffectsTheManagerLoads) {
    const char* const names[] = {
        "spark.pss",   "Spark.pss",  "trails\\smoke.pss", ".pss",     "c:spark.pss",
        "GLITTER.PSS", "spark.Pss",  "spark.pss.bak",     "glitter2", "a.pss\\b",
        "spark.p:ss",  "spark.pss ", "spark.pssx",        "spark.ps",
    };
    for (const std::string name : names) {
        SCOPED_TRACE(name);
        const std::string archive = ArchiveWithEffectAs(name);
        const bool loaded = TemplatesLoaded(archive) == 1;
        const RunResult verify = Run({"verify", archive});
        EXPECT_EQ(verify.status == 0, loaded) << verify.out << verify.err;
        if (loaded) continue;
        const std::string asks = "the show will not load this effect";
        const std::size_t at = verify.out.find("(name it '");
        ASSERT_NE(verify.out.find(asks), std::string::npos) << verify.out;
        ASSERT_NE(at, std::string::npos) << verify.out;
        const std::size_t from = at + 10, to = verify.out.find("')", from);
        const std::string wanted = verify.out.substr(from, to - from);
        EXPECT_EQ(TemplatesLoaded(ArchiveWithEffectAs(wanted)), 1) << wanted;
        EXPECT_EQ(Run({"verify", P("effect.bas")}).status, 0) << wanted;
    }
}

} // namespace
