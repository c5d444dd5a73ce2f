// CpuGraphics: the graphics layer that draws on the processor, with no GL anywhere.
//
// What it does:
// - The adapter lists the same modes as the GL layer (SDL's list of the first display,
//   then the common back-buffer sizes in the desktop's format); with a hidden window
//   and none given it does not start SDL at all and lists only those sizes, in 32 bits.
// - The back buffer is an image in memory of A8R8G8B8 words; with a depth buffer, a
//   float per pixel beside it (less-or-equal test, as the GL layer sets it). Where the
//   window's image has the back buffer's size and ignores alpha, the back buffer is
//   that image itself (drawn in place, presenting copies nothing); elsewhere it is the
//   window's spare image where the window has one, else memory of the layer's own.
// - Textures are held as the contract's CPU copy in their format's layout (a lock hands
//   out address, pitch and format) and converted to A8R8G8B8 words on unlock, the very
//   conversion the GL layer uploads.
// - Draws rasterise indexed triangle lists, strips and fans with GL's rules: pixel
//   centres sampled, edges in fixed point with 8 sub-pixel bits and the fill rule of
//   Mesa's framebuffer objects, so two triangles sharing an edge draw each pixel of it
//   once. The canvas's quads (two triangles on one diagonal) are drawn as one convex
//   shape with the same pixels. Stage 0, the alpha test (on the stage's alpha, before
//   blending), every blend factor and operation, point and bilinear filtering with
//   wrap, mirror, clamp and border addressing, culling: CpuRaster.h.
// - Present scales the back buffer into the window as the GL layer does (aspect kept,
//   black bars, nearest at 1:1, bilinear otherwise, alpha made opaque), unless it was
//   drawn in place, and hands the image to the platform (platform/ImageSurface.h).
//   With a hidden window and none given there is no window at all: presents are only
//   counted, ReadBackBuffer reads.
// - Rows are split in bands between threads; every pixel sees the same operations in
//   the same order, so the frame is the same bits for any number of threads.
//
// Limitations: only stage 0 is drawn; mip levels are not made or sampled (level 0 is
// read whatever the mip filter); lines and points are not drawn (a draw of them draws
// nothing and succeeds); vertices are drawn with their reciprocal w taken as 1 (no
// perspective); fog, lighting, specular, dithering and antialiased lines do nothing,
// as on the GL layer. There is no device loss.
//
// Relies on: CpuRaster, CpuWorkers, GraphicsContract, TexelFormats; SDL only for the
// mode list; platform/ImageSurface.h to show the image.
#pragma once

#include "render/GraphicsLayer.h"

#include <memory>
#include <string>
#include <string_view>

namespace pyrelume {

struct CpuOptions {
    // The SDL_Window* to show the frames in; null: the layer makes its own window
    // (unless hiddenWindow). PresentParams::window, when set, takes precedence.
    void* window = nullptr;
    // No window at all (tests, tools and captures): frames are only read back.
    bool hiddenWindow = false;
    std::string caption = "Pyrelume";
    // Threads that draw, the caller's included; 0: as many as the processor has, up to 8.
    int threads = 0;
    // The span functions drawn with: the fastest the processor offers; the eight-lane
    // ones (AVX2; the four-lane ones where the processor lacks it); the four-lane ones;
    // or the generic one for every pixel (for tests and benchmarks that compare the
    // paths).
    enum class Path { Best, EightLanes, FourLanes, Generic } path = Path::Best;
};

std::unique_ptr<GraphicsLayer> CreateCpuGraphics(const CpuOptions& options);

// How the layer's RendererName begins (the span functions and threads follow).
inline constexpr std::string_view kCpuRendererName = "Pyrelume processor rasteriser";

} // namespace pyrelume
