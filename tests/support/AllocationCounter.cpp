// Replaces the global operator new/delete of the test programs with malloc/free that
// count. Every form is replaced, nothrow and aligned included: a form left to the
// runtime (or to AddressSanitizer) would hand out blocks that our delete then frees with
// free(), which the sanitizer reports as a mismatch. Drivers loaded into a test (Mesa)
// use the nothrow forms.
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_allocations{0};

void* CountedAlloc(std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

// Aligned blocks are cut from a larger malloc block whose address is kept just before
// the aligned one (not every C library has aligned_alloc, and none frees another's
// aligned blocks with free), so the aligned deletes give back what malloc gave.
void* CountedAlignedAlloc(std::size_t size, std::align_val_t alignment) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    void* block = std::malloc((size == 0 ? 1 : size) + align + sizeof(void*));
    if (block == nullptr) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    auto* aligned = reinterpret_cast<void**>((start + align - 1) / align * align);
    aligned[-1] = block;
    return aligned;
}

void AlignedFree(void* p) noexcept {
    if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

void* OrThrow(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
} // namespace

namespace pyrelume::testing {
std::size_t AllocationCount() {
    return g_allocations.load(std::memory_order_relaxed);
}
} // namespace pyrelume::testing

void* operator new(std::size_t size) {
    return OrThrow(CountedAlloc(size));
}
void* operator new[](std::size_t size) {
    return OrThrow(CountedAlloc(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return OrThrow(CountedAlignedAlloc(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return OrThrow(CountedAlignedAlloc(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(size, alignment);
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    AlignedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    AlignedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    AlignedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    AlignedFree(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    AlignedFree(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    AlignedFree(p);
}
