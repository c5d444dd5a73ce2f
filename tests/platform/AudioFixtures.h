// Sound data for the audio tests, made here: a wave file and a tiny four-channel tracker
// module, both built byte by byte, the checked-in Ogg Vorbis tone (tests/sound/data,
// made by its generator there), a scratch folder, and a reader of SDL's disk audio
// output (signed 16-bit stereo) that finds where the output was not silent, and the
// switch that sends the output into a file.
#pragma once

#include "ScratchFolder.h"
#include "platform/Environment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pyrelume::audio_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int Rate = 44100;

using pyrelume::testing::ScratchFolder;

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PutLe(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}
inline void PutBe16(Bytes& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}
inline void PutText(Bytes& out, const char* text) {
    while (*text)
        out.push_back(std::uint8_t(*text++));
}

// A RIFF WAVE file: mono, 16-bit, 44100 Hz, a 441 Hz square wave at a quarter of full
// scale, lasting `frames` sample frames.
inline Bytes SquareWav(int frames) {
    Bytes out;
    const std::uint32_t dataBytes = std::uint32_t(frames) * 2;
    PutText(out, "RIFF");
    PutLe(out, 36 + dataBytes, 4);
    PutText(out, "WAVE");
    PutText(out, "fmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, 1, 2); // mono
    PutLe(out, Rate, 4);
    PutLe(out, Rate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    PutText(out, "data");
    PutLe(out, dataBytes, 4);
    for (int i = 0; i < frames; ++i)
        PutLe(out, std::uint16_t((i / 50) % 2 ? 8000 : -8000), 2);
    return out;
}

// A four-channel "M.K." module of one pattern whose song lasts two rows: row 0 sets 3
// ticks per row (60 ms at the default 125 BPM) and strikes sample 1, an 8-bit square
// wave, on channel 0; row 1 breaks the pattern, and with no further order the song
// ends after about 120 ms, long before the sample would.
inline Bytes TinyModule() {
    const std::uint16_t sampleWords = 4000;
    Bytes out(20, 0); // title
    // The whole module, made without growing: GCC 12 warns, wrongly, about the copies
    // a growing vector of bytes makes here.
    out.reserve(20 + 31 * 30 + 2 + 128 + 4 + 64 * 4 * 4 + sampleWords * 2);
    for (int sample = 0; sample < 31; ++sample) {
        out.resize(out.size() + 22, 0); // name
        PutBe16(out, sample == 0 ? sampleWords : 0);
        out.push_back(0);                    // finetune
        out.push_back(sample == 0 ? 64 : 0); // volume
        PutBe16(out, 0);                     // loop start
        PutBe16(out, 1);                     // loop length 1: no loop
    }
    out.push_back(1);                // song length: one order
    out.push_back(127);              // restart byte
    out.resize(out.size() + 128, 0); // orders
    PutText(out, "M.K.");
    Bytes pattern(64 * 4 * 4, 0);
    auto cell = [&](int row, int channel, int sample, int period, int effect, int param) {
        std::uint8_t* c = &pattern[std::size_t((row * 4 + channel) * 4)];
        c[0] = std::uint8_t((sample & 0xF0) | (period >> 8));
        c[1] = std::uint8_t(period & 0xFF);
        c[2] = std::uint8_t(((sample & 0x0F) << 4) | effect);
        c[3] = std::uint8_t(param);
    };
    cell(0, 0, 1, 214, 0xF, 3); // C-3, speed 3
    cell(1, 0, 0, 0, 0xD, 0);   // pattern break
    out.insert(out.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < sampleWords * 2; ++i)
        out.push_back(std::uint8_t(i < 2 ? 0 : ((i / 16) % 2 ? 48 : -48)));
    return out;
}

// 0.25 s of a 440 Hz tone at half scale, mono, Ogg Vorbis.
inline Bytes ToneOgg() {
    return ReadBytes(std::string(PYRELUME_SOURCE_DIR) + "/tests/sound/data/tone.ogg");
}

// Frames of SDL's disk output (16-bit stereo) from the first to the last one that is
// not silent; 0 when all of it is silent. Also where the last loud frame lies.
struct LoudSpan {
    std::size_t first = 0;
    std::size_t last = 0; // one past the last loud frame
    std::size_t frames = 0;
    std::size_t Length() const { return last > first ? last - first : 0; }
};

inline LoudSpan FindLoudSpan(const Bytes& raw, std::size_t fromByte = 0) {
    LoudSpan span;
    span.frames = raw.size() / 4;
    bool any = false;
    for (std::size_t frame = fromByte / 4; frame < span.frames; ++frame) {
        for (int side = 0; side < 2; ++side) {
            const std::size_t at = frame * 4 + std::size_t(side) * 2;
            const auto sample = std::int16_t(raw[at] | raw[at + 1] << 8);
            if (std::abs(int(sample)) > 64) {
                if (!any) span.first = frame;
                any = true;
                span.last = frame + 1;
            }
        }
    }
    return span;
}

// Frames of SDL's disk output in which either side is not silent.
inline std::size_t CountLoudFrames(const Bytes& raw) {
    std::size_t loud = 0;
    for (std::size_t frame = 0; frame < raw.size() / 4; ++frame) {
        const auto left = std::int16_t(raw[frame * 4] | raw[frame * 4 + 1] << 8);
        const auto right = std::int16_t(raw[frame * 4 + 2] | raw[frame * 4 + 3] << 8);
        if (std::abs(int(left)) > 64 || std::abs(int(right)) > 64) ++loud;
    }
    return loud;
}

// A stream of silent MPEG-1 layer III frames (128 kbit/s, 44100 Hz, mono): a valid MP3
// that decodes to `frames` x 1152 sample frames of silence.
inline Bytes SilentMp3(int frames) {
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        const std::size_t start = out.size();
        out.insert(out.end(), {0xFF, 0xFB, 0x90, 0xC4});
        out.resize(start + 417, 0); // 144 * 128000 / 44100 bytes, no padding
    }
    return out;
}

// Bytes of one mixing buffer of the output (2048 frames of 16-bit stereo).
constexpr std::uintmax_t BufferBytes = 2048 * 4;

// Sends the audio output of the test into a file, in real time.
class DiskOutput {
public:
    DiskOutput() {
        platform::SetEnvironment("SDL_AUDIODRIVER", "disk");
        platform::SetEnvironment("SDL_DISKAUDIOFILE", path.c_str());
    }
    ~DiskOutput() {
        platform::SetEnvironment("SDL_AUDIODRIVER", "dummy");
        platform::UnsetEnvironment("SDL_DISKAUDIOFILE");
    }

    std::uintmax_t Size() const {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        return error ? 0 : size;
    }
    // Waits until the file has reached `bytes`; false after ten seconds.
    bool WaitFor(std::uintmax_t bytes) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Size() < bytes) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    Bytes Read() const { return ReadBytes(path); }

private:
    ScratchFolder folder;
    std::string path = folder / "output.raw";
};

} // namespace pyrelume::audio_test
