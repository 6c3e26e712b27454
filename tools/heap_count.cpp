// Counts the heap allocations of the program it is preloaded into:
//
//     LD_PRELOAD=libheap_count.so HEAP_COUNT_FD=3 program ... 3>count
//
// Every call that can take memory from the heap (malloc, calloc, realloc,
// reallocarray and the aligned ones; operator new comes through malloc, and so
// do libc's own allocations) is counted and handed to glibc's allocator under
// its internal name; free is left to glibc. When the program exits, through
// exit or a return from main, the count is written to HEAP_COUNT_FD in
// decimal with a line feed. A program that ends with _exit or by a signal
// writes nothing, and an empty file is no count.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

// glibc's allocator under its own names, which no preloaded library replaces.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

unsigned long allocations = 0;
int report_fd = -1;

__attribute__((constructor)) void read_environment()
{
    if (const char* fd = std::getenv("HEAP_COUNT_FD"))
        report_fd = std::atoi(fd);
}

// Straight to the kernel: a syscall shim preloaded beside this one would log
// a write(2) on this descriptor as the program's own.
__attribute__((destructor)) void report()
{
    if (report_fd < 0)
        return;
    char digits[24];
    char* at = digits + sizeof digits;
    *--at = '\n';
    unsigned long n = allocations;
    do
        *--at = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    (void)syscall(SYS_write, report_fd, at, static_cast<std::size_t>(digits + sizeof digits - at));
}

}  // namespace

// The parameters are named here as in this file, not as in glibc's header.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

void* malloc(std::size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    ++allocations;
    return __libc_realloc(block, size);
}

void* reallocarray(void* block, std::size_t count, std::size_t size)
{
    ++allocations;
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(block, count * size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    ++allocations;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    ++allocations;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    ++allocations;
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* const taken = __libc_memalign(alignment, size);
    if (taken == nullptr)
        return ENOMEM;
    *block = taken;
    return 0;
}

void* valloc(std::size_t size)
{
    ++allocations;
    return __libc_valloc(size);
}

void* pvalloc(std::size_t size)
{
    ++allocations;
    return __libc_pvalloc(size);
}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
