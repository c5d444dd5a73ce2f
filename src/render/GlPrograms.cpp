// GlPrograms: shader text, program building and the choice of a variant per draw.
#include "render/GlPrograms.h"

#include <vector>

namespace pyrelume {

namespace {

// Pre-transformed vertices: (x, y) are back-buffer pixels with y downward and pixel
// centres on integers; GL has them on half-integers, so the half pixel is added back
// and a quad covers the same pixels with the same texels. z is depth 0..1, rhw is 1/w. Scaling the
// position by w keeps texture and colour interpolation perspective-correct, as the fixed-function
// pipeline does for them.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;
uniform vec2 uTargetSize;
out vec4 vColor;
out vec2 vTexCoord;
void main() {
    float w = inPosition.w > 0.0 ? 1.0 / inPosition.w : 1.0;
    vec2 pixel = inPosition.xy + 0.5;
    vec2 ndc = vec2(pixel.x / uTargetSize.x * 2.0 - 1.0, 1.0 - pixel.y / uTargetSize.y * 2.0);
    gl_Position = vec4(ndc * w, (inPosition.z * 2.0 - 1.0) * w, w);
    vColor = inColor;
    vTexCoord = inTexCoord;
}
)";

// Stage 0 of the fixed-function texture cascade. Operation and argument codes are the
// device's own numbers (see GraphicsLayer.h); arguments may carry the complement (0x10)
// and alpha-replicate (0x20) modifiers. Every result saturates to 0..1 as the
// fixed-function stages do. The alpha test compares 8-bit alpha with the reference.
//
// The same source serves twice: with the stage state in uniforms (any state), and with
// FIXED_STATE defined and the state written in as constants, so that the compiler drops
// every branch the state does not take. A software rasteriser runs all the branches of
// the first form for every pixel; the second, made once per state the show uses, costs
// a fraction of it and computes the very same values.
constexpr const char* kFragmentShaderVersion = "#version 330 core\n";
constexpr const char* kFragmentShader = R"(
in vec4 vColor;
in vec2 vTexCoord;
uniform sampler2D uTexture;
#ifdef FIXED_STATE
const bool uHasTexture = FIXED_HAS_TEXTURE;
const int uColorOp = FIXED_COLOR_OP;
const int uColorArg1 = FIXED_COLOR_ARG1;
const int uColorArg2 = FIXED_COLOR_ARG2;
const int uAlphaOp = FIXED_ALPHA_OP;
const int uAlphaArg1 = FIXED_ALPHA_ARG1;
const int uAlphaArg2 = FIXED_ALPHA_ARG2;
const bool uAlphaTest = FIXED_ALPHA_TEST;
const int uAlphaFunc = FIXED_ALPHA_FUNC;
#else
uniform bool uHasTexture;
uniform int uColorOp;
uniform int uColorArg1;
uniform int uColorArg2;
uniform int uAlphaOp;
uniform int uAlphaArg1;
uniform int uAlphaArg2;
uniform bool uAlphaTest;
uniform int uAlphaFunc;
#endif
uniform vec4 uFactor;
uniform float uAlphaRef;
out vec4 outColor;

vec4 Arg(int code, vec4 texel) {
    int source = code & 15;
    vec4 v;
    if (source == 0 || source == 1) v = vColor;      // diffuse; current is diffuse at stage 0
    else if (source == 2) v = texel;
    else if (source == 3) v = uFactor;
    else v = vec4(0.0);                               // specular, temp: none here
    if ((code & 0x10) != 0) v = vec4(1.0) - v;
    if ((code & 0x20) != 0) v = vec4(v.a);
    return v;
}

vec4 Op(int op, vec4 a1, vec4 a2) {
    if (op == 1) return vColor;                       // disabled: the stage passes diffuse on
    if (op == 2) return a1;
    if (op == 3) return a2;
    if (op == 5) return min(a1 * a2 * 2.0, vec4(1.0));
    if (op == 6) return min(a1 * a2 * 4.0, vec4(1.0));
    if (op == 7) return min(a1 + a2, vec4(1.0));
    if (op == 24) return vec4(clamp(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5), 0.0, 1.0));
    if (op == 25) return min(vColor + a1 * a2, vec4(1.0));
    return a1 * a2;                                   // modulate, and any unknown operation
}

bool Passes(float a, float ref) {
    if (uAlphaFunc == 1) return false;
    if (uAlphaFunc == 2) return a < ref;
    if (uAlphaFunc == 3) return a == ref;
    if (uAlphaFunc == 4) return a <= ref;
    if (uAlphaFunc == 5) return a > ref;
    if (uAlphaFunc == 6) return a != ref;
    if (uAlphaFunc == 7) return a >= ref;
    return true;
}

void main() {
    vec4 texel = uHasTexture ? texture(uTexture, vTexCoord) : vec4(1.0);
    vec4 color = Op(uColorOp, Arg(uColorArg1, texel), Arg(uColorArg2, texel));
    float alpha;
    if (uColorOp == 24) alpha = color.a;              // dot3 goes to every channel
    else alpha = Op(uAlphaOp, Arg(uAlphaArg1, texel), Arg(uAlphaArg2, texel)).a;
    if (uAlphaTest) {
        float a8 = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
        if (!Passes(a8, uAlphaRef)) discard;
    }
    outColor = vec4(color.rgb, alpha);
}
)";

// The stage-state names, in GlStageKey order: uniforms of the general program, macros
// of a variant. Entries 0 and 7 are flags.
constexpr const char* kStateUniforms[9] = {"uHasTexture", "uColorOp",   "uColorArg1",
                                           "uColorArg2",  "uAlphaOp",   "uAlphaArg1",
                                           "uAlphaArg2",  "uAlphaTest", "uAlphaFunc"};
constexpr const char* kStateMacros[9] = {
    "FIXED_HAS_TEXTURE", "FIXED_COLOR_OP",   "FIXED_COLOR_ARG1",
    "FIXED_COLOR_ARG2",  "FIXED_ALPHA_OP",   "FIXED_ALPHA_ARG1",
    "FIXED_ALPHA_ARG2",  "FIXED_ALPHA_TEST", "FIXED_ALPHA_FUNC"};

bool IsFlag(int i) {
    return i == 0 || i == 7;
}

GLuint Compile(GLenum kind, const std::vector<const char*>& pieces, std::string& error) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, static_cast<GLsizei>(pieces.size()), pieces.data(), nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLuint GlPrograms::Make(const std::string& defines, std::string& error) {
    GLuint vs = Compile(GL_VERTEX_SHADER, {kVertexShader}, error);
    if (vs == 0) return 0;
    GLuint fs = Compile(GL_FRAGMENT_SHADER,
                        {kFragmentShaderVersion, defines.c_str(), kFragmentShader}, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[512] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("shader program does not link: ") + log;
        glDeleteProgram(program);
        return 0;
    }
    // The texture is always read from unit 0.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
    return program;
}

GlPrograms::Locations GlPrograms::Find(GLuint program) {
    Locations at;
    at.targetSize = glGetUniformLocation(program, "uTargetSize");
    at.factor = glGetUniformLocation(program, "uFactor");
    at.alphaRef = glGetUniformLocation(program, "uAlphaRef");
    return at;
}

bool GlPrograms::Build(std::string& error) {
    general_ = Make("", error);
    if (general_ == 0) return false;
    generalAt_ = Find(general_);
    for (int i = 0; i < 9; ++i)
        stateAt_[static_cast<std::size_t>(i)] = glGetUniformLocation(general_, kStateUniforms[i]);
    return true;
}

void GlPrograms::Release() {
    if (general_ != 0) glDeleteProgram(general_);
    for (auto& [key, variant] : variants_)
        if (variant.program != 0) glDeleteProgram(variant.program);
    general_ = 0;
    variants_.clear();
}

void GlPrograms::Use(const GlStageKey& key, const GlDrawUniforms& u) {
    auto found = variants_.find(key);
    if (found == variants_.end() && variants_.size() < MaxVariants) {
        // First draw with this state: made once, kept until the device goes.
        std::string defines = "#define FIXED_STATE\n";
        for (int i = 0; i < 9; ++i) {
            const GLint v = key[static_cast<std::size_t>(i)];
            defines += std::string("#define ") + kStateMacros[i] + " " +
                       (IsFlag(i) ? (v != 0 ? "true" : "false") : std::to_string(v)) + "\n";
        }
        Variant variant;
        std::string ignored; // the general program still draws it
        variant.program = Make(defines, ignored);
        if (variant.program != 0) variant.at = Find(variant.program);
        found = variants_.emplace(key, variant).first;
    }
    const bool useVariant = found != variants_.end() && found->second.program != 0;
    const Locations& at = useVariant ? found->second.at : generalAt_;
    if (useVariant) {
        glUseProgram(found->second.program);
    } else {
        glUseProgram(general_);
        for (std::size_t i = 0; i < key.size(); ++i)
            glUniform1i(stateAt_[i], key[i]);
    }
    glUniform4f(at.factor, u.factor[0], u.factor[1], u.factor[2], u.factor[3]);
    glUniform1f(at.alphaRef, u.alphaRef);
    glUniform2f(at.targetSize, u.width, u.height);
}

} // namespace pyrelume
