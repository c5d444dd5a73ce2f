// The sound system over a recording audio library: kinds by extension, start-up, loading
// every sound record in archive order, playing, looping, stopping, volume, freeing, and
// every failure text.
#include "RecordingAudio.h"
#include "SoundTestArchive.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pyrelume {
namespace {

using audio_test::ScratchFolder;
using testing::RecordingAudio;

// --- Kinds ---------------------------------------------------------------------------

TEST(SoundKind, FollowsTheExtensionWithoutRegardToCase) {
    // Names fall into groups: letter case is ignored, a bare extension such as ".mp3" counts as
    // one, and a backslash or colon after the dot hides it, so "a.mp3\b" has no kind. The
    // extension must match in full: "boom.wa", "boom.wave" and "boom.wav " with a trailing space
    // all give skNone.
    const std::pair<const char*, SoundKind> cases[] = {
        {"boom.wav", skWAV},
        {"Boom.WAV", skWAV},
        {"BOOM.Wav", skWAV},
        {".mp3", skMP3},
        {"theme.MP3", skMP3},
        {"rain.ogg", skOGG},
        {"song.mod", skMusic},
        {"song.XM", skMusic},
        {"song.s3m", skMusic},
        {"song.Mtm", skMusic},
        {"song.umx", skMusic},
        {"song.mo3", skMusic},
        {"song.it", skMusic},
        {"old.tune.wav", skWAV}, // the last dot counts
        {"boom.wav.txt", skNone},
        {"a.mp3\\b", skNone},
        {"dir.ogg\\boom", skNone},
        {"c:boom", skNone},
        {"boom.wav:x", skNone},
        {"noextension", skNone},
        {"", skNone},
        {".", skNone},
        {"boom.", skNone},
        {"boom.wa", skNone},
        {"boom.wave", skNone},
        {"boom.wav ", skNone},
        {"palace.image", skNone},
        {"spark.pss", skNone},
        {"folder\\boom.wav", skWAV},
        {"a.b\\c.d\\e.it", skMusic},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(SoundSystem::SoundKind(name), kind) << '"' << name << '"';
}

// --- Fixtures ------------------------------------------------------------------------

using TestArchive = testing::SoundTestArchive;

// A sound system over a recording library whose every error text lands in `errors`.
struct Sounds {
    // Declaration order matters here. The system reports start-up failures from its constructor
    // into `errors` and calls `audio` in its destructor, so both must be built before it and
    // destroyed after it.
    RecordingAudio audio;
    std::vector<std::string> errors;
    // The handler holds `this`, so a Sounds object has to stay where it was built; a copy or a
    // moved one would still write to the first object's list.
    SoundSystem system{audio,
                       [this](SoundSystem&, const std::string& text) { errors.push_back(text); }};

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < system.Count(); ++i)
            names.push_back(system.Sound(i)->Name());
        return names;
    }
    // The log from the first entry that starts with `from` on.
    std::vector<std::string> LogFrom(const std::string& from) const {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a "starts with" test.
        auto it = std::find_if(audio.log.begin(), audio.log.end(),
                               [&](const std::string& line) { return line.rfind(from, 0) == 0; });
        // When no entry matches, `it` is the end of the log and the result is empty, so a
        // comparison with expected calls fails instead of reading past the end.
        return std::vector<std::string>(it, audio.log.end());
    }
};

// --- Start-up and shutdown -------------------------------------------------------------

TEST(SoundSystemCreation, StartsTheOutputAt44100HzAndReportsEachFailure) {
    // One start-up: the version the library reports, whether Init succeeds, and the texts the
    // handler should hear, in order.
    struct Case {
        std::uint32_t version;
        bool initWorks;
        std::vector<std::string> errors;
    };
    // The recorder expects version 0x0206, so 0x0105 is a mismatch. A mismatch does not end
    // start-up: Init is still called, and if it fails too, both texts arrive with the version one
    // first.
    const Case cases[] = {
        {0x0206, true, {}},
        {0x0206, false, {"Error initializing sound"}},
        {0x0105,
         true,
         {"Error initializing sound. The expected audio library version was not loaded!"}},
        {0x0105,
         false,
         {"Error initializing sound. The expected audio library version was not loaded!",
          "Error initializing sound"}},
    };
    for (const Case& c : cases) {
        // The trace prints the version in decimal, 518 for 0x0206 and 261 for 0x0105. Two cases
        // share each number, so the expected errors tell them apart.
        SCOPED_TRACE(c.version);
        RecordingAudio audio;
        audio.version = c.version;
        audio.initWorks = c.initWorks;
        std::vector<std::string> errors;
        // `errors` must already exist here because the handler runs during construction, before
        // any method of the system is called.
        SoundSystem system(audio, [&](SoundSystem&, const std::string& t) { errors.push_back(t); });
        EXPECT_EQ(audio.log, std::vector<std::string>{"Init 44100"});
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(system.Count(), 0);
    }
}

TEST(SoundSystemCreation, WithoutAHandlerFailuresAreSilent) {
    // The same failures with and without a handler: a wrong library version, a failed
    // start, a refused load, a refused play. The handler hears each of them; with none,
    // nothing reaches the terminal (the show keeps no log) and the show goes on.
    const std::vector<std::string> heard = {
        "Error initializing sound. The expected audio library version was not loaded!",
        "Error initializing sound",
        "Unable to load sound a.wav - audio error code 4",
        "Unable to play sound b.wav",
        "nobody listens",
    };
    // Both rounds run the same failing calls. The first proves that each failure really happens
    // and is heard, which gives the silence of the second round its meaning.
    for (bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "with a handler" : "without a handler");
        TestArchive store({"a.wav", "b.wav"});
        RecordingAudio audio;
        audio.version = 0x0105;
        audio.initWorks = false;
        audio.playWorks = false;
        // `refused` is matched against the data, not the name. Naming a record works because these
        // test records hold their own name as data, as the logged "StreamCreateFile b.ogg" in a
        // later test shows.
        audio.refused = {"a.wav"};
        std::vector<std::string> errors;
        // Left empty in the second round, so the system is given an event with no target and has
        // to check for that before calling it.
        SoundSystem::ErrorEvent onError;
        if (handled) onError = [&](SoundSystem&, const std::string& t) { errors.push_back(t); };

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        {
            // The system lives in its own block so that output from its constructor and its
            // destructor both fall inside the capture.
            SoundSystem system(audio, onError);
            system.LoadAll(store.archive);
            // The recorder loads data even after a failed Init, so b.wav gets in. With a.wav
            // refused it takes index 0, which is why Play(0) below reports b.wav and index 1 is
            // already out of range.
            EXPECT_EQ(system.Count(), 1);
            system.Play(0, true);
            system.Play(1, true); // out of range: not a failure anyone hears of
            system.DoError("nobody listens");
        }
        // Capturing ends here, before the checks, so that a failed expectation can still print its
        // message to the terminal.
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        EXPECT_EQ(errors, handled ? heard : std::vector<std::string>{});
    }
}

TEST(SoundSystemDestruction, StopsTheOutputThenFreesEverySoundWithItsOwnCall) {
    TestArchive store({"a.wav", "b.ogg", "c.mod", "d.mp3"});
    RecordingAudio audio;
    {
        // Leaving this block runs the destructor under test while `audio` is still alive to record
        // it.
        SoundSystem system(audio);
        ASSERT_TRUE(system.LoadAll(store.archive));
        ASSERT_EQ(system.Count(), 4);
        system.Play(1, true); // playing, and with a notification installed
        // Start-up, loading and playing are dropped from the log, so what remains at the end comes
        // from the destructor alone.
        audio.log.clear();
    }
    // The recorder numbers handles from 1 in load order, so this is also the index order. The
    // looping b.ogg gets no RemoveSync of its own; freeing its stream is the only call made for
    // it.
    const std::vector<std::string> expected = {"Stop", "SampleFree 1", "StreamFree 2",
                                               "MusicFree 3", "StreamFree 4"};
    EXPECT_EQ(audio.log, expected);
    EXPECT_TRUE(audio.live.empty());
    EXPECT_EQ(audio.blockMismatches, 0) << "a block was gone before its handle was freed";
}

// --- Loading ----------------------------------------------------------------------------

TEST(SoundSystemLoadAll, IndicesCountOnlySoundRecordsInArchiveOrder) {
    // The two sound records sit at archive positions 1 and 3 but must become indices 0 and 1,
    // because the png and txt records are skipped without using up a number.
    TestArchive store({"a.png", "b.ogg", "c.txt", "d.mod"});
    Sounds s;
    std::vector<std::string> loads;
    // The event fires while the sound is not yet counted, so its index equals Count(). A handler
    // that calls Sound(index) at this point would be asking for a sound outside the counted range.
    s.system.OnLoad = [&](SoundSystem& sender, int index, std::string& name) {
        EXPECT_EQ(sender.Count(), index) << "the new sound is counted after the event";
        loads.push_back(std::to_string(index) + " " + name);
        name = "renamed"; // not used
    };
    EXPECT_TRUE(s.system.LoadAll(store.archive));
    EXPECT_EQ(s.system.Count(), 2);
    EXPECT_EQ(s.Names(), (std::vector<std::string>{"b.ogg", "d.mod"}));
    EXPECT_EQ(loads, (std::vector<std::string>{"0 b.ogg", "1 d.mod"}));
    EXPECT_TRUE(s.errors.empty());

    const SoundData& ogg = *s.system.Sound(0);
    const SoundData& mod = *s.system.Sound(1);
    EXPECT_EQ(ogg.Index(), 0);
    EXPECT_EQ(ogg.Kind(), skOGG);
    EXPECT_EQ(ogg.Volume(), 100);
    // A sync handle of 0 stands for "no notification installed", the state of a sound that has
    // never been looped.
    EXPECT_EQ(ogg.SyncHandle(), 0u);
    EXPECT_EQ(mod.Index(), 1);
    EXPECT_EQ(mod.Kind(), skMusic);
    // Each kind goes to its own load with the record's whole data, and each new sound
    // gets volume 100.
    const std::vector<std::string> expected = {"StreamCreateFile b.ogg", "SetVolume 1 100",
                                               "MusicLoad d.mod", "SetVolume 2 100"};
    // Starting at the first load call leaves out the "Init 44100" entry from construction.
    EXPECT_EQ(s.LogFrom("StreamCreateFile"), expected);
}

TEST(SoundSystemLoadAll, ARefusedRecordIsReportedOnceAndLeavesNoGap) {
    TestArchive store({"a.png", "b.ogg", "c.txt", "d.mod"});
    Sounds s;
    s.audio.refused = {"b.ogg"};
    EXPECT_TRUE(s.system.LoadAll(store.archive));
    EXPECT_EQ(s.Names(), std::vector<std::string>{"d.mod"});
    // d.mod moves up to index 0, so indices follow the sounds that loaded and not the sound
    // records in the archive.
    EXPECT_EQ(s.system.Sound(0)->Index(), 0);
    EXPECT_EQ(s.errors,
              std::vector<std::string>{"Unable to load sound b.ogg - audio error code 4"});
}

// LoadAll's answer does not mean "everything loaded" or "nothing loaded"; callers who need to know
// that must look at Count() or the reported errors.
TEST(SoundSystemLoadAll, AnswersTheResultOfTheLastLoad) {
    struct Case {
        std::vector<std::string> records;
        std::set<std::string> refused;
        bool result;
        std::vector<std::string> names;
    };
    // Without any sound record the answer is false. Refusing b.wav, the last sound, gives false
    // although a.wav stays loaded; refusing a.wav gives true because b.wav came later. A trailing
    // z.txt is no load at all and leaves the earlier true in place.
    const Case cases[] = {
        {{"a.png", "c.txt"}, {}, false, {}},
        {{}, {}, false, {}},
        {{"a.wav", "b.wav"}, {"b.wav"}, false, {"a.wav"}},
        {{"a.wav", "b.wav"}, {"a.wav"}, true, {"b.wav"}},
        {{"a.wav", "b.wav", "z.txt"}, {}, true, {"a.wav", "b.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.records));
        TestArchive store(c.records);
        Sounds s;
        // The constructor of `s` loads nothing, so setting the refusals after it is early enough.
        s.audio.refused = c.refused;
        EXPECT_EQ(s.system.LoadAll(store.archive), c.result);
        EXPECT_EQ(s.Names(), c.names);
    }
}

TEST(SoundSystemLoadAll, FreesTheSoundsItHadBeforeLoading) {
    TestArchive first({"a.wav", "b.ogg"});
    TestArchive second({"palace.image"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(first.archive));
    // The second archive opens but has no sound record. The old sounds are gone all the same, so
    // freeing depends on the archive opening and not on finding something to replace them with.
    EXPECT_FALSE(s.system.LoadAll(second.archive));
    EXPECT_EQ(s.system.Count(), 0);
    EXPECT_TRUE(s.audio.live.empty());
    s.system.Play(0, false); // nothing left to play, and nothing to report
    EXPECT_TRUE(s.errors.empty());
}

TEST(SoundSystemLoadAll, KeepsItsSoundsWhenTheArchiveDoesNotOpen) {
    TestArchive store({"a.wav"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(store.archive));
    Archive missing;
    missing.SetFileName(store.folder / "missing.bas");
    missing.SetOpenMode(opReadOnly);
    // Opening has to be tried before the old sounds are freed; in the other order a missing file
    // would leave the system empty.
    EXPECT_FALSE(s.system.LoadAll(missing));
    EXPECT_EQ(s.Names(), std::vector<std::string>{"a.wav"});
    EXPECT_TRUE(s.errors.empty());
}

TEST(SoundSystemLoadSound, FailsSilentlyForAMissingRecordOrANameOfNoSoundKind) {
    TestArchive store({"a.wav", "c.txt"});
    Sounds s;
    // Three separate reasons to fail: no such record, a record whose name has no sound kind, and
    // an archive that does not open. None of them reaches the library or the error handler.
    EXPECT_FALSE(s.system.LoadSound("missing.wav", store.archive));
    EXPECT_FALSE(s.system.LoadSound("c.txt", store.archive));
    Archive missing;
    missing.SetFileName(store.folder / "missing.bas");
    missing.SetOpenMode(opReadOnly);
    EXPECT_FALSE(s.system.LoadSound("a.wav", missing));
    EXPECT_EQ(s.system.Count(), 0);
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(s.audio.log, std::vector<std::string>{"Init 44100"}) << "the library saw nothing";
}

TEST(SoundSystemLoadSound, AddsTheRecordAsTheNextSoundWhateverItsNameCase) {
    TestArchive store({"A.WAV", "b.ogg"});
    Sounds s;
    EXPECT_TRUE(s.system.LoadSound("b.ogg", store.archive));
    // The record is stored as "A.WAV", but the sound is listed as "a.wav": it takes the name that
    // was asked for, not the one in the archive.
    EXPECT_TRUE(s.system.LoadSound("a.wav", store.archive)); // found without case
    EXPECT_EQ(s.Names(), (std::vector<std::string>{"b.ogg", "a.wav"}));
    EXPECT_EQ(s.system.Sound(1)->Index(), 1);
    // Only waves are loaded with a playback limit, here 3; the recorder keeps 0 for music and
    // streams. `at` throws if the sound's handle is not a loaded one.
    EXPECT_EQ(s.audio.live.at(s.system.Sound(1)->Handle()).maxPlaybacks, 3);
}

TEST(SoundSystemLoadSound, OnlyMusicAndStreamsKeepTheirRecord) {
    TestArchive store({"a.wav", "b.ogg", "c.mod"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(store.archive));
    ASSERT_EQ(s.system.Count(), 3);
    EXPECT_EQ(s.system.Sound(0)->RecordBytesKept(), 0u); // the library decoded it
    EXPECT_GT(s.system.Sound(1)->RecordBytesKept(), 0u);
    EXPECT_GT(s.system.Sound(2)->RecordBytesKept(), 0u);
}

TEST(SoundSystemLoadSound, AnUnreadableRecordReachesTheLibraryEmptyAndIsReported) {
    // A record whose digest does not match its data cannot be read.
    ScratchFolder folder;
    ArchiveWriter writer;
    StoredRecord record;
    std::string error;
    const std::string text = "boom";
    ASSERT_TRUE(ArchiveWriter::MakeRecord("boom.wav", {text.begin(), text.end()}, RecordOptions{},
                                          record, error));
    // XOR with 0xFF flips every bit of the byte, so the stored digest differs from the right one
    // whatever its value was.
    record.Checksum[0] ^= 0xFF;
    writer.Add(record);
    ASSERT_TRUE(writer.Write(folder / "bad.bas", error)) << error;
    Archive archive;
    archive.SetFileName(folder / "bad.bas");

    Sounds s;
    EXPECT_FALSE(s.system.LoadSound("boom.wav", archive));
    // The trailing space is the separator followed by empty data. The recorder answers an empty
    // load with audioBadData without looking at `refused`, which gives the code 4 in the text
    // below.
    EXPECT_EQ(s.audio.log.back(), "SampleLoad ");
    EXPECT_EQ(s.errors,
              std::vector<std::string>{"Unable to load sound boom.wav - audio error code 4"});
    EXPECT_EQ(s.system.Count(), 0);
}

TEST(SoundSystemLoadSound, AnErrorInTheLoadEventUndoesTheLoadAndIsReported) {
    TestArchive store({"a.wav", "b.ogg"});
    Sounds s;
    s.system.OnLoad = [](SoundSystem&, int index, std::string&) {
        // Index 0 passes and index 1 throws, so one good sound is already in the list when the
        // second has to be undone. The exception must not escape from LoadAll.
        if (index == 1) throw std::runtime_error("handler gave up");
    };
    EXPECT_FALSE(s.system.LoadAll(store.archive));
    EXPECT_EQ(s.Names(), std::vector<std::string>{"a.wav"});
    EXPECT_EQ(s.system.Sounds().size(), 1u) << "the failed sound is no longer listed";
    EXPECT_EQ(s.errors, std::vector<std::string>{"Unable to load sound b.ogg. handler gave up"});
    EXPECT_EQ(s.audio.live.size(), 1u) << "the failed sound's handle is freed";
    // Undoing has to free the stream before its record's bytes are released; the recorder compares
    // the two at the free and would count a mismatch otherwise.
    EXPECT_EQ(s.audio.blockMismatches, 0);
}

TEST(SoundSystemLoadSound, WithoutOutputEveryLoadIsReportedAndNothingElseBreaks) {
    TestArchive store({"a.wav", "b.ogg"});
    Sounds s;
    s.errors.clear();
    s.audio.refused = {"a.wav", "b.ogg"};
    // This is the code of a library that was never started, which appears as 2 in the texts. Init
    // itself succeeds here; only the loads behave as if there were no output.
    s.audio.refuseCode = platform::audioNotStarted;
    EXPECT_FALSE(s.system.LoadAll(store.archive));
    EXPECT_EQ(s.errors,
              (std::vector<std::string>{"Unable to load sound a.wav - audio error code 2",
                                        "Unable to load sound b.ogg - audio error code 2"}));
    // With no sound loaded, index 0 is out of range and StopAll has nothing to visit, so the error
    // count stays at the two failed loads.
    s.system.Play(0, true);
    s.system.StopAll();
    EXPECT_EQ(s.errors.size(), 2u);
}

// --- Playing ----------------------------------------------------------------------------

TEST(SoundSystemPlay, AnIndexOutOfRangeDoesNothingAndReportsNothing) {
    TestArchive store({"a.wav", "b.ogg"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(store.archive));
    s.audio.log.clear();
    // With two sounds, 2 is the first index past the end. The lowest int is written as a
    // subtraction because 2147483648 does not fit in an int before the minus sign is applied.
    for (int index : {-1, 2, 1000, -2147483647 - 1}) {
        s.system.Play(index, true);
        s.system.Stop(index);
    }
    EXPECT_TRUE(s.audio.log.empty());
    EXPECT_TRUE(s.errors.empty());
}

TEST(SoundSystemPlay, EachKindPlaysThroughItsOwnChannel) {
    TestArchive store({"a.ogg", "b.wav"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(store.archive));
    s.audio.log.clear();
    s.system.Play(0, false);
    s.system.Play(1, false);
    s.system.Play(1, false); // every call starts one more playback of a wave
    // Each play first removes the old notification, even when there is none: the sync handle is
    // then 0, the library answers false, and that is not reported. The wave has handle 2, so its
    // playbacks are channels 2000 and 2001, while the stream plays on its own handle.
    const std::vector<std::string> expected = {
        "RemoveSync 1 0", "Play 1", // stream
        "RemoveSync 2 0", "SampleGetChannel 2 -> 2000",
        "Play 2000", // wave
        "RemoveSync 2 0", "SampleGetChannel 2 -> 2001",
        "Play 2001",
    };
    EXPECT_EQ(s.audio.log, expected);
    EXPECT_TRUE(s.errors.empty());
}

TEST(SoundSystemPlay, LoopingTwiceInstallsOneNotification) {
    TestArchive store({"a.ogg", "b.wav"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(store.archive));
    // Both kinds are tried because a wave plays on a new channel each time, yet its notification
    // belongs to the sample handle. Two looping plays must therefore still leave one, not one per
    // channel.
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        const SoundData& sound = *s.system.Sound(index);
        s.system.Play(index, true);
        // The handle is copied before the next play replaces it. The stream gets 100 and then 101,
        // the wave 102 and then 103.
        const auto first = sound.SyncHandle();
        EXPECT_NE(first, 0u);
        s.system.Play(index, true);
        EXPECT_EQ(s.audio.SyncCount(sound.Handle()), 1u);
        EXPECT_NE(sound.SyncHandle(), first);
        // A play without looping takes the notification away.
        s.system.Play(index, false);
        EXPECT_EQ(s.audio.SyncCount(sound.Handle()), 0u);
        EXPECT_EQ(sound.SyncHandle(), 0u);
    }
    // The notification is removed before the next is installed, both before the play.
    s.audio.log.clear();
    s.system.Play(0, true);
    s.system.Play(0, true);
    // Each looping play logs three entries: remove, set, play. The second play therefore fills
    // entries 3 to 5. It removes sync 104, which the first play installed, and installs 105, hence
    // the "- 1".
    EXPECT_EQ(s.audio.log[3],
              "RemoveSync 1 " + std::to_string(s.system.Sound(0)->SyncHandle() - 1));
    EXPECT_EQ(s.audio.log[4], "SetSync 1 -> " + std::to_string(s.system.Sound(0)->SyncHandle()));
    EXPECT_EQ(s.audio.log[5], "Play 1");
}

TEST(SoundSystemPlay, ASoundThatCannotPlayIsReportedByName) {
    TestArchive store({"theme.mp3"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(store.archive));
    // Switched off only after loading, so the one text reported comes from the play.
    s.audio.playWorks = false;
    s.system.Play(0, true);
    EXPECT_EQ(s.errors, std::vector<std::string>{"Unable to play sound theme.mp3"});
}

TEST(SoundSystemStop, RewindsAMusicOrStreamAndStopsEveryPlaybackOfAWave) {
    TestArchive store({"a.mod", "b.mp3", "c.wav"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(store.archive));
    for (int i = 0; i < 3; ++i)
        s.system.Play(i, true);
    s.audio.log.clear();
    s.system.StopAll();
    // Handles 1 to 3 follow the load order. The wave needs no rewind, since its next play takes a
    // new channel; one SampleStop covers all its playbacks.
    const std::vector<std::string> expected = {
        "ChannelStop 1", "SetPosition 1 0", // stopped at its start
        "ChannelStop 2", "SetPosition 2 0", "SampleStop 3",
    };
    EXPECT_EQ(s.audio.log, expected);
    // The notifications stay until the next play.
    EXPECT_EQ(s.audio.SyncCount(1), 1u);
    EXPECT_EQ(s.audio.SyncCount(3), 1u);

    // Stop then play: the channel is played as it stands, that is from its start.
    s.audio.log.clear();
    s.system.Stop(1);
    s.system.Play(1, false);
    // The three looping plays above installed syncs 100, 101 and 102, so the stream with handle 2
    // removes 101. Had Stop already removed it, the entry would read "RemoveSync 2 0".
    EXPECT_EQ(s.audio.log, (std::vector<std::string>{"ChannelStop 2", "SetPosition 2 0",
                                                     "RemoveSync 2 101", "Play 2"}));
}

TEST(SoundSystemVolume, IsClampedTo0To100AndLeavesTheVolumeFieldAlone) {
    RecordingAudio audio;
    {
        // Built directly on handle 7 without a load. The constructor clamps 150 to 100, keeps that
        // as Volume() and sends it to the library at once.
        SoundData sound(audio, 7, 0, "a.wav", skWAV, 150);
        EXPECT_EQ(sound.Volume(), 100);
        sound.SetVolume(-20);
        sound.SetVolume(40);
        // SetVolume changes only what the library plays at: -20 goes out as 0 and 40 as 40, while
        // Volume() still answers the starting value.
        EXPECT_EQ(sound.Volume(), 100);
        static const std::uint8_t block[] = {1};
        // The sound frees its handle when destroyed, and the recorder fails the test for a handle
        // it never loaded, so the entry is added by hand. It must say "SampleLoad" to match the
        // free call of a wave.
        audio.live[7] = {"SampleLoad", block, {1}, 3}; // so that its free is expected
    }
    const std::vector<std::string> expected = {"SetVolume 7 100", "SetVolume 7 0", "SetVolume 7 40",
                                               "SampleFree 7"};
    EXPECT_EQ(audio.log, expected);

    // A sound without a handle touches nothing.
    audio.log.clear();
    {
        // Handle 0 is what the recorder returns for a failed load. The constructor, SetVolume and
        // the destructor all have to skip the library for it, or the log would not stay empty.
        SoundData none(audio, 0, 0, "x.ogg", skOGG, 100);
        none.SetVolume(50);
    }
    EXPECT_TRUE(audio.log.empty());
}

TEST(SoundSystemFreeAll, FreesEverySoundAndEmptiesTheList) {
    TestArchive store({"a.wav", "b.ogg", "c.xm"});
    Sounds s;
    ASSERT_TRUE(s.system.LoadAll(store.archive));
    s.system.FreeAll();
    EXPECT_EQ(s.system.Count(), 0);
    EXPECT_TRUE(s.system.Sounds().empty());
    EXPECT_TRUE(s.audio.live.empty());
    EXPECT_EQ(s.audio.blockMismatches, 0);
    // A second free of the same handles would fail the test inside the recorder, so this also
    // proves that the first call forgot them. The system's destructor then meets the same empty
    // list.
    s.system.FreeAll(); // nothing left: harmless
}

} // namespace
} // namespace pyrelume
