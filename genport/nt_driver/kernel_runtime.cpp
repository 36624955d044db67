// A driver has no C run-time library: what the C++ code calls of one is
// here. The image is built without exceptions and run-time type
// information, so the standard library's containers and strings report an
// impossible request (a string longer than max_size, an empty function
// called) and an exhausted pool through the __throw_* functions, which
// cannot return: they stop the system with the driver's own bug check, as
// an unhandled exception in a driver would.
#include "kernel_runtime.h"

#include <cstddef>
#include <new>
#include <string>

#include "kernel.h"

namespace {

// The bug check code of this driver's fatal errors (its parameters: which
// error, then 0).
constexpr ULONG kBugCheckCode = 0xC0A4E001;

enum class Fatal : ULONG_PTR {
    OutOfMemory = 1,   // the pool is exhausted
    BadArgument,       // a length, position or value the library refuses
    BadCall,           // an empty function called, a failed cast
    Abort,             // abort(), a pure virtual function called
};

[[noreturn]] void Stop(Fatal what) {
    KeBugCheckEx(kBugCheckCode, static_cast<ULONG_PTR>(what), 0, 0, 0);
}

void *Allocate(std::size_t size) {
    void *memory = ExAllocatePoolWithTag(PagedPool, size == 0 ? 1 : size, genport_nt::kPoolTag);
    if (memory == nullptr) Stop(Fatal::OutOfMemory);
    return memory;
}

void Release(void *memory) {
    if (memory != nullptr) ExFreePoolWithTag(memory, genport_nt::kPoolTag);
}

using ExitHandler = void (*)();
// Far more than the image registers (one static of the profile parser).
constexpr int kMaxExitHandlers = 32;
ExitHandler g_exitHandlers[kMaxExitHandlers];
int g_exitHandlerCount = 0;

}  // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void *memory) noexcept { Release(memory); }
void operator delete[](void *memory) noexcept { Release(memory); }
void operator delete(void *memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void *memory, std::size_t) noexcept { Release(memory); }

// Every one the standard library declares, so that none of its own
// (throwing) definitions is ever linked in.
namespace std {
void __throw_bad_alloc() { Stop(Fatal::OutOfMemory); }
void __throw_bad_array_new_length() { Stop(Fatal::OutOfMemory); }
void __throw_length_error(const char *) { Stop(Fatal::BadArgument); }
void __throw_logic_error(const char *) { Stop(Fatal::BadArgument); }
void __throw_domain_error(const char *) { Stop(Fatal::BadArgument); }
void __throw_invalid_argument(const char *) { Stop(Fatal::BadArgument); }
void __throw_out_of_range(const char *) { Stop(Fatal::BadArgument); }
void __throw_out_of_range_fmt(const char *, ...) { Stop(Fatal::BadArgument); }
void __throw_runtime_error(const char *) { Stop(Fatal::BadArgument); }
void __throw_range_error(const char *) { Stop(Fatal::BadArgument); }
void __throw_overflow_error(const char *) { Stop(Fatal::BadArgument); }
void __throw_underflow_error(const char *) { Stop(Fatal::BadArgument); }
void __throw_bad_function_call() { Stop(Fatal::BadCall); }
void __throw_bad_cast() { Stop(Fatal::BadCall); }
void __throw_bad_typeid() { Stop(Fatal::BadCall); }
void __throw_bad_exception() { Stop(Fatal::BadCall); }

// The library's compiled copies of its strings throw; these are the
// image's own, without exceptions, at any optimisation level.
template class basic_string<char>;
template class basic_string<wchar_t>;
}  // namespace std

extern "C" {

void abort() { Stop(Fatal::Abort); }

int atexit(ExitHandler handler) {
    if (g_exitHandlerCount == kMaxExitHandlers) return -1;
    g_exitHandlers[g_exitHandlerCount++] = handler;
    return 0;
}

void __cxa_pure_virtual() { Stop(Fatal::Abort); }

// long is 32 bits on Windows. Halfway cases go away from zero; a value
// beyond the range (or NaN) gives the end it lies towards.
long lround(double x) {
    if (!(x == x)) return -2147483647L - 1;
    if (x >= 2147483647.5) return 2147483647L;
    if (x <= -2147483648.5) return -2147483647L - 1;
    long long whole = static_cast<long long>(x);  // toward zero, exact here
    const double fraction = x - static_cast<double>(whole);
    if (fraction >= 0.5) {
        ++whole;
    } else if (fraction <= -0.5) {
        --whole;
    }
    return static_cast<long>(whole);
}

// What the compiler calls where it does not expand them itself (as without
// optimisation): rounding down, and the wide-character memory functions of
// std::wstring, which the kernel does not export (with optimisation the C
// headers define them inline, over memcpy and the like).
double floor(double x) {
    // NaN, the infinities, zero (of either sign) and every value from 2^52
    // on are whole already.
    if (!(x == x) || x == 0 || x >= 4503599627370496.0 || x <= -4503599627370496.0) return x;
    const auto whole = static_cast<double>(static_cast<long long>(x));  // toward zero
    return whole > x ? whole - 1.0 : whole;
}

#ifdef __NO_INLINE__
wchar_t *wmemcpy(wchar_t *to, const wchar_t *from, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) to[k] = from[k];
    return to;
}

wchar_t *wmemmove(wchar_t *to, const wchar_t *from, std::size_t count) {
    if (to < from) return wmemcpy(to, from, count);
    for (std::size_t k = count; k > 0; --k) to[k - 1] = from[k - 1];
    return to;
}

wchar_t *wmemset(wchar_t *to, wchar_t c, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) to[k] = c;
    return to;
}

int wmemcmp(const wchar_t *a, const wchar_t *b, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    }
    return 0;
}

wchar_t *wmemchr(const wchar_t *text, wchar_t c, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (text[k] == c) return const_cast<wchar_t *>(text + k);
    }
    return nullptr;
}
#endif

// The C++ objects taken from the compiler's standard library (its tree
// balancing and floating-point parsing) were compiled with exceptions and
// name the exception personality in their unwind data. No exception is
// ever thrown here, so the only caller is the system's dispatch of a
// processor exception, and its answer is that these frames handle none.
#if defined(__x86_64__)
EXCEPTION_DISPOSITION __gxx_personality_seh0(PEXCEPTION_RECORD, PVOID, PCONTEXT, PVOID) {
    return ExceptionContinueSearch;
}
#else
int __gxx_personality_v0(int, int, unsigned long long, void *, void *) {
    return 8;  // _URC_CONTINUE_UNWIND
}
#endif

// The linker's lists of global constructors: a count or -1, the
// functions, a null entry.
extern void (*__CTOR_LIST__[])();

}  // extern "C"

namespace genport_nt {

void RunConstructors() {
    std::size_t count = reinterpret_cast<std::size_t>(__CTOR_LIST__[0]);
    if (count == static_cast<std::size_t>(-1)) {
        count = 0;
        while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    }
    for (std::size_t k = count; k >= 1; --k) __CTOR_LIST__[k]();
}

void RunExitHandlers() {
    while (g_exitHandlerCount > 0) g_exitHandlers[--g_exitHandlerCount]();
}

}  // namespace genport_nt
