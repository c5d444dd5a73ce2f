// GlPrograms: the shader programs of the OpenGL graphics layer, and which one a draw
// uses.
//
// One program draws pre-transformed vertices through stage 0 of the fixed-function
// texture cascade and the alpha test. It exists twice over: a general program that
// reads the stage state from uniforms (any state), and variants with the state written
// in as constants, made on first use, one per state met (at most MaxVariants), which a
// software rasteriser runs at a fraction of the cost. A variant that cannot be made
// leaves its state to the general program.
//
// Relies on: libepoxy, and a current GL context (GlGraphics keeps its own current).
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <map>
#include <string>

namespace pyrelume {

// What a draw's program depends on: texture bound (0/1), colour operation and its two
// arguments, alpha operation and its two arguments, alpha test (0/1), alpha function.
using GlStageKey = std::array<GLint, 9>;

// The values every draw sets: the texture factor (red, green, blue, alpha, 0..1), the
// alpha reference (0..255) and the back buffer's size in pixels.
struct GlDrawUniforms {
    std::array<float, 4> factor{};
    float alphaRef = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class GlPrograms {
public:
    static constexpr std::size_t MaxVariants = 32;

    // Compiles and links the general program; false with the reason in `error`.
    bool Build(std::string& error);
    // Deletes every program; the context they were made in must be current.
    void Release();
    // Makes the program for `key` current and sets its uniforms.
    void Use(const GlStageKey& key, const GlDrawUniforms& uniforms);

private:
    struct Locations {
        GLint targetSize = -1;
        GLint factor = -1;
        GLint alphaRef = -1;
    };
    // A variant's program; 0 marks a state whose program could not be made.
    struct Variant {
        GLuint program = 0;
        Locations at;
    };

    // A linked program of the vertex shader and the fragment shader with `defines`
    // before its body; 0 (with `error` set) when it does not compile or link.
    static GLuint Make(const std::string& defines, std::string& error);
    static Locations Find(GLuint program);

    GLuint general_ = 0;
    Locations generalAt_;
    // The general program's stage-state uniforms, in GlStageKey order.
    std::array<GLint, 9> stateAt_{};
    std::map<GlStageKey, Variant> variants_;
};

} // namespace pyrelume
