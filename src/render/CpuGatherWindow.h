// CpuGatherWindow: the window of texels (CpuSpanKernels.h) for lane counts that have no
// permute across their registers: the lanes read the texels one by one, so any run is
// one window. Included inside the four- and eight-lane namespaces of CpuSpans.cpp, after
// their Gather and GatherPairs; no include guard on purpose, as for the kernels.
struct Window {
    const std::uint32_t* texels;
};
constexpr std::int32_t kWindowTexels = std::numeric_limits<std::int32_t>::max();
[[gnu::always_inline]] inline Window LoadWindow(const std::uint32_t* p, std::int32_t) {
    return {p};
}
[[gnu::always_inline]] inline U Pick(const Window& w, I at) {
    return Gather(w.texels, at);
}
[[gnu::always_inline]] inline void PickPairs(const Window& w, I at, U& left, U& right) {
    GatherPairs(w.texels, at, left, right);
}
[[gnu::always_inline]] inline std::int32_t LaneAt(I v, int k) {
    return v[k];
}
