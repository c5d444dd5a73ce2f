// GraphicsCard: whether a graphics card drives the display, asked without loading GL.
//
// The show draws on the processor where no card does (virtual machines, remote
// desktops, thin clients): there OpenGL would run on Mesa's software rasteriser, which
// costs more per frame and brings LLVM into the process. The answer comes from what
// can be seen without a context: a DRI render node (every Mesa or vendor driver of a
// card makes one) and the variables that force software GL.
#pragma once

namespace pyrelume::platform {

// The rule on its parts: libglAlwaysSoftware and galliumDriver are the environment's
// LIBGL_ALWAYS_SOFTWARE and GALLIUM_DRIVER (null when unset).
bool GraphicsCardFrom(bool renderNode, const char* libglAlwaysSoftware, const char* galliumDriver);

// The rule on this machine: /dev/dri/renderD* and the environment.
bool GraphicsCardPresent();

} // namespace pyrelume::platform
