// Included by compare_bench.cpp alone: it replaces the process's allocator.
#pragma once

#include "compare/common.h"

// Every allocation of the process goes through here: the C allocator's entry
// points are replaced by counting ones that hand over to glibc's own, and
// operator new calls malloc. Calls are counted while `g_counting` is set, and
// the bytes held (and their peak) while `g_tracking` is set (the program runs
// on one thread).

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
bool g_counting = false;
std::uint64_t g_news = 0;     // operator new calls
std::uint64_t g_mallocs = 0;  // every allocation, operator new's included
bool g_tracking = false;      // keep g_live and g_peak (costs a little per call)
std::int64_t g_live = 0;      // bytes held through the allocator
std::int64_t g_peak = 0;

inline void held(void* p) {
    if (g_tracking && p) {
        g_live += static_cast<std::int64_t>(malloc_usable_size(p));
        if (g_live > g_peak) g_peak = g_live;
    }
}
inline void let_go(void* p) {
    if (g_tracking && p) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_malloc(n);
    held(p);
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_calloc(n, size);
    held(p);
    return p;
}
void* realloc(void* old, std::size_t n) {
    if (g_counting) ++g_mallocs;
    let_go(old);
    void* p = __libc_realloc(old, n);
    held(p != nullptr ? p : (n == 0 ? nullptr : old));
    return p;
}
void free(void* p) {
    let_go(p);
    __libc_free(p);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_memalign(align, n);
    if (p == nullptr) return ENOMEM;
    held(p);
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t align, std::size_t n) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_memalign(align, n);
    held(p);
    return p;
}
void* memalign(std::size_t align, std::size_t n) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_memalign(align, n);
    held(p);
    return p;
}
}

namespace {
void* allocate(std::size_t n) {
    if (g_counting) ++g_news;
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocate_aligned(std::size_t n, std::align_val_t a) {
    if (g_counting) ++g_news;
    const auto align = static_cast<std::size_t>(a);
    void* p = nullptr;
    if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, n == 0 ? 1 : n) != 0)
        throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
