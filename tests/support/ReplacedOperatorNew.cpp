// For a test program that replaces the global operator new(size_t) with one of its own on malloc
// (to fail or count allocations): the other scalar forms, replaced with it so that every
// allocation is freed by its own allocator's pair. Built into such a program with its own
// operator new.
#include <cstdlib>
#include <new>

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
