// SoundTestArchive: a content archive written for one test into its own scratch folder,
// with a reader set up on it.
#pragma once

#include "../platform/AudioFixtures.h"
#include "archive/Archive.h"
#include "archive/ArchiveWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pyrelume::testing {

struct SoundTestArchive {
    audio_test::ScratchFolder folder;
    Archive archive;

    // Records that carry their own names as data, so that a recording library can be
    // told which ones to refuse.
    explicit SoundTestArchive(const std::vector<std::string>& names) {
        std::vector<std::pair<std::string, audio_test::Bytes>> records;
        for (const std::string& name : names)
            records.emplace_back(name, audio_test::Bytes(name.begin(), name.end()));
        Write(records);
    }
    // Records with the given data.
    struct WithData {};
    SoundTestArchive(WithData,
                     const std::vector<std::pair<std::string, audio_test::Bytes>>& records) {
        Write(records);
    }

    std::string Path() const { return folder / "test.bas"; }

private:
    void Write(const std::vector<std::pair<std::string, audio_test::Bytes>>& records) {
        ArchiveWriter writer;
        std::string error;
        for (const auto& [name, data] : records)
            EXPECT_TRUE(writer.Add(name, data, RecordOptions{}, error)) << error;
        EXPECT_TRUE(writer.Write(folder / "test.bas", error)) << error;
        archive.SetFileName(folder / "test.bas");
        archive.SetOpenMode(opReadOnly);
    }
};

} // namespace pyrelume::testing
