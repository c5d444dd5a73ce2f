/*
 * Keeps one device's state tables and decides whether each call on them, or on the CPU copies of
 * buffers and textures, may go ahead. Refusals travel as string literals, so the caller owns
 * nothing and can hold the pointer. Binding checks look only at handle and buffer kind; whether
 * the bindings, vertex format and scene fit together is decided in CheckDraw. Its index scan
 * leaves a record in the index buffer that later draws reuse, and LockBufferBytes cancels that
 * record because the indices may then change.
 */
#include "render/GraphicsContract.h"

#include <cstring>

namespace pyrelume {

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

void DeviceStates::Restore(bool depthBuffer) {
    for (RenderState s : AllRenderStates)
        render.Set(s, DefaultRenderStateValue(s, depthBuffer));
    // Stage defaults depend on the stage number: stage 0 gets ColorOp TopModulate, stage 3 gets
    // TopDisable, and its TexCoordIndex is 3.
    for (int i = 0; i < MaxTextureStages; ++i) {
        const auto at = static_cast<std::size_t>(i);
        for (TextureStageState s : AllTextureStageStates)
            stages[at].Set(s, DefaultTextureStageValue(i, s));
        for (SamplerState s : AllSamplerStates)
            samplers[at].Set(s, DefaultSamplerValue(s));
    }
    textures.fill(NoTexture);
    stream = indices = NoBuffer;
    stride = 0;
    fvf = 0;
    inScene = false;
}

// The loop does not stop at the first match, since one texture may be bound to several stages.
void DeviceStates::ForgetTexture(TextureId texture) {
    for (TextureId& bound : textures)
        if (bound == texture) bound = NoTexture;
}

// Stride and fvf stay as they were; only the handle is dropped.
void DeviceStates::ForgetBuffer(BufferId buffer) {
    if (stream == buffer) stream = NoBuffer;
    if (indices == buffer) indices = NoBuffer;
}

const char* DeviceStates::WriteRender(RenderState state, std::uint32_t value) {
    return render.Set(state, value) ? nullptr : "render state not known";
}

const char* DeviceStates::WriteStage(int stage, TextureStageState state, std::uint32_t value) {
    // The range check has to come first: operator[] of std::array does not check its index.
    if (const char* refused = CheckStage(stage)) return refused;
    return stages[static_cast<std::size_t>(stage)].Set(state, value)
               ? nullptr
               : "texture stage state not known";
}

const char* DeviceStates::WriteSampler(int sampler, SamplerState state, std::uint32_t value) {
    if (const char* refused = CheckSampler(sampler)) return refused;
    return samplers[static_cast<std::size_t>(sampler)].Set(state, value)
               ? nullptr
               : "sampler state not known";
}

bool DeviceStates::ReadRender(RenderState state, std::uint32_t& value) const {
    // at() answers 0 for an unknown state, which looks like a real value, so Known is asked first
    // and the caller's value stays untouched.
    if (!RenderStateValues::Known(state)) return false;
    value = render.at(state);
    return true;
}

bool DeviceStates::ReadStage(int stage, TextureStageState state, std::uint32_t& value) const {
    if (CheckStage(stage) != nullptr || !StageStateValues::Known(state)) return false;
    value = stages[static_cast<std::size_t>(stage)].at(state);
    return true;
}

bool DeviceStates::ReadSampler(int sampler, SamplerState state, std::uint32_t& value) const {
    if (CheckSampler(sampler) != nullptr || !SamplerStateValues::Known(state)) return false;
    value = samplers[static_cast<std::size_t>(sampler)].at(state);
    return true;
}

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

int IndexCountOf(PrimitiveType type, int primitiveCount) {
    switch (type) {
    case PrimitiveType::PointList:
        return primitiveCount;
    case PrimitiveType::LineList:
        return primitiveCount * 2;
    case PrimitiveType::LineStrip:
        return primitiveCount + 1;
    case PrimitiveType::TriangleList:
        return primitiveCount * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return primitiveCount + 2;
    }
    // Reached by a value cast to PrimitiveType that matches no enumerator.
    return -1;
}

std::int64_t TextureByteCount(int width, int height, Format format) {
    // Widening the first factor makes the whole product 64-bit: 32768 x 32768 x 4 is 4294967296,
    // too large for an int.
    return std::int64_t{width} * height * FormatBytesPerPixel(format);
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

const char* CheckPresentParams(const PresentParams& params, bool depthFormatOffered) {
    if (params.backBufferWidth < 1 || params.backBufferHeight < 1)
        return "back buffer size not positive";
    // A windowed device may leave the format Unknown; full screen has to name one.
    if (!params.windowed && params.backBufferFormat == Format::Unknown)
        return "no back-buffer format";
    if (params.depthBuffer && !depthFormatOffered) return "depth format not offered";
    return nullptr;
}

const char* CheckStage(int stage) {
    return stage < 0 || stage >= MaxTextureStages ? "stage out of range" : nullptr;
}

const char* CheckSampler(int sampler) {
    return sampler < 0 || sampler >= MaxTextureStages ? "sampler out of range" : nullptr;
}

const char* CheckClear(std::uint32_t flags, bool hasDepthBuffer) {
    // ClearTarget alone passes without a depth buffer, but combining it with either depth flag
    // refuses the whole call.
    if ((flags & (ClearZBuffer | ClearStencil)) != 0 && !hasDepthBuffer)
        return "no depth buffer to clear";
    return nullptr;
}

const char* CheckTextureRequest(int width, int height, int levels, Format format,
                                bool formatOffered, int maxSize, std::int64_t bytesInUse,
                                std::int64_t maxBytes) {
    // Zero bytes per pixel marks Unknown and the depth formats, so these are refused even if
    // formatOffered is true.
    if (FormatBytesPerPixel(format) == 0 || !formatOffered) return "texture format not offered";
    if (width < 1 || height < 1 || width > maxSize || height > maxSize || levels < 0)
        return "texture size out of range";
    // Comparing with the remaining room avoids adding to bytesInUse. With 100 bytes allowed and 60
    // in use, a texture of 40 fits and one of 41 does not. Only level 0 is counted, whatever
    // levels says.
    if (TextureByteCount(width, height, format) > maxBytes - bytesInUse)
        return "texture memory used up";
    return nullptr;
}

const char* CheckStreamSource(int stream, BufferId id, const BufferBytes* buffer) {
    if (stream != 0) return "only stream 0";
    // NoBuffer passes, which lets a caller unbind. A nonzero handle with a null buffer names
    // nothing and is refused.
    if (id != NoBuffer && (buffer == nullptr || buffer->index)) return "not a vertex buffer";
    return nullptr;
}

const char* CheckIndices(BufferId id, const BufferBytes* buffer) {
    if (id != NoBuffer && (buffer == nullptr || !buffer->index)) return "not an index buffer";
    return nullptr;
}

const char* CheckFvf(std::uint32_t fvf) {
    return fvf != FvfScreenColorTex1 ? "vertex format not supported" : nullptr;
}

// Runs the cheap tests first and the index scan last. The order matters: pointers are tested
// before use, and the ranges are proved before any index byte is read. Success may update the
// index buffer's checked span, which is mutable for this reason.
const char* CheckDraw(const DeviceStates& states, const BufferBytes* vertices,
                      const BufferBytes* indices, PrimitiveType type, int baseVertex, int minIndex,
                      int numVertices, int startIndex, int primitiveCount) {
    if (!states.inScene) return "draw outside a scene";
    if (vertices == nullptr || indices == nullptr) return "no buffers set";
    if (vertices->locked || indices->locked) return "buffer still locked";
    if (states.fvf != FvfScreenColorTex1 || states.stride != ScreenVertexStride)
        return "no vertex format set";
    // Asks with one primitive just to recognise the type, so the -1 cannot slip through the
    // capacity comparison below.
    if (IndexCountOf(type, 1) < 0) return "primitive type not known";
    // Indices are 16-bit; an odd last byte is not counted.
    const int indexCapacity = indices->size / 2;
    // Evaluation order prevents overflow: primitiveCount is capped before IndexCountOf multiplies
    // it, and startIndex is at most the capacity before the subtraction.
    if (primitiveCount < 1 || primitiveCount > MaxPrimitivesPerDraw || startIndex < 0 ||
        startIndex > indexCapacity ||
        IndexCountOf(type, primitiveCount) > indexCapacity - startIndex)
        return "indices out of range";
    // The declared range [minIndex, minIndex + numVertices), moved by baseVertex, must
    // lie inside the vertex buffer, and every index inside that range: then no index can
    // make the device read past the buffer.
    const std::int64_t vertexCapacity = vertices->size / ScreenVertexStride;
    // The sum is 64-bit so large arguments cannot wrap. With 2800 bytes, or 100 vertices,
    // baseVertex 60, minIndex 10 and numVertices 30 just fit; 31 vertices are refused.
    if (baseVertex < 0 || minIndex < 0 || numVertices < 1 ||
        std::int64_t{baseVertex} + minIndex + numVertices > vertexCapacity)
        return "vertices out of range";
    const int count = IndexCountOf(type, primitiveCount);
    // A span inside one already checked, against a vertex range that holds the checked
    // one, cannot hold an index outside it.
    const BufferBytes::CheckedSpan& seen = indices->checked;
    // After a scan of indices 0..599 against vertices 0..399, a draw of indices 60..359 with that
    // vertex range returns here. Declaring only 300 vertices forces a new scan, as an index of 350
    // could be among them. baseVertex plays no part, since the stored indices are compared before
    // it is added.
    if (seen.valid && startIndex >= seen.startIndex &&
        startIndex + count <= seen.startIndex + seen.count && minIndex <= seen.minIndex &&
        std::int64_t{minIndex} + numVertices >= std::int64_t{seen.minIndex} + seen.numVertices)
        return nullptr;
    const std::uint8_t* at = indices->bytes.data() + static_cast<std::size_t>(startIndex) * 2;
    for (int k = 0; k < count; ++k) {
        std::uint16_t index = 0;
        // The bytes are copied out because the storage is a byte vector, not an array of 16-bit
        // values.
        std::memcpy(&index, at + static_cast<std::size_t>(k) * 2, 2);
        // With minIndex 4 and numVertices 4, indices 4 to 7 pass.
        if (index < minIndex || index - minIndex >= numVertices)
            return "index outside the vertex range";
    }
    // One span is remembered, replacing the previous one. A failed scan returns earlier and leaves
    // the old record, which still holds for the unchanged bytes.
    indices->checked = {true, startIndex, count, minIndex, numVertices};
    return nullptr;
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

const char* LockBufferBytes(BufferBytes& buffer, int offsetBytes, int sizeBytes,
                            std::uint32_t flags, void*& data) {
    if (buffer.locked) return "buffer already locked";
    // Testing the offset first keeps the subtraction from going negative, and no sum of offset and
    // size can overflow.
    if (offsetBytes < 0 || sizeBytes < 0 || offsetBytes > buffer.size ||
        sizeBytes > buffer.size - offsetBytes)
        return "buffer lock out of range";
    buffer.locked = true;
    buffer.checked.valid = false; // the bytes may change under the lock
    buffer.discard = (flags & LockDiscard) != 0;
    buffer.lockOffset = offsetBytes;
    // Size 0 locks the rest of the buffer, as the fixed-function device does.
    buffer.lockSize = sizeBytes == 0 ? buffer.size - offsetBytes : sizeBytes;
    // The address points into the buffer's own vector, so bytes must not be resized while the
    // caller uses it.
    data = buffer.bytes.data() + offsetBytes;
    return nullptr;
}

const char* UnlockBufferBytes(BufferBytes& buffer) {
    if (!buffer.locked) return "buffer not locked";
    // Offset, size and the discard flag remain readable after the unlock, until the next lock
    // overwrites them.
    buffer.locked = false;
    return nullptr;
}

const char* LockTextureBytes(TextureBytes& texture, const TextureRect* rect, std::uint32_t flags,
                             LockedRect& locked) {
    if (texture.locked) return "texture already locked";
    TextureRect r{0, 0, texture.width, texture.height};
    if (rect != nullptr) {
        // Right and bottom are exclusive, so they may equal the texture's size; empty or reversed
        // rectangles are refused.
        if (rect->left < 0 || rect->top < 0 || rect->right > texture.width ||
            rect->bottom > texture.height || rect->left >= rect->right || rect->top >= rect->bottom)
            return "lock rectangle out of range";
        r = *rect;
    }
    const int bpp = FormatBytesPerPixel(texture.format);
    texture.locked = true;
    texture.readOnly = (flags & LockReadOnly) != 0;
    texture.lockRect = r;
    // The pitch is that of the full texture even for a partial lock, so stepping by it reaches the
    // same column one row down.
    locked.pitch = texture.pitch;
    // With a pitch of 256 and 4 bytes per texel, a rectangle at left 3, top 2 starts at byte 2 x
    // 256 + 3 x 4 = 524.
    locked.bits = texture.bytes.data() + static_cast<std::size_t>(r.top) * texture.pitch +
                  static_cast<std::size_t>(r.left) * bpp;
    return nullptr;
}

const char* UnlockTextureBytes(TextureBytes& texture) {
    if (!texture.locked) return "texture not locked";
    // lockRect and readOnly keep their values, so the caller can still tell which area was locked
    // and whether it was for reading.
    texture.locked = false;
    return nullptr;
}

} // namespace pyrelume
