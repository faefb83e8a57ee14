// Stack recording at the throw, for the exception log (ExceptionLog.h).
//
// Every C++ throw goes through __cxa_throw. Defining it here (in the same object file as the tracking switches, so the
// static library always links it) lets us record the throwing thread's return addresses before the unwinder runs and
// destroys the frames; then the C++ runtime's own __cxa_throw does the throw.
//
// Each record is kept with the address of the object thrown, and each thread keeps its last few records: the handler
// that reports an exception finds that exception's own stack, whatever else was thrown and caught in between.
//
// This file must not include <cxxabi.h>: its declaration of __cxa_throw takes the type as std::type_info*, GCC's
// built-in one (made at the first throw expression of a file) as void*, and a definition can match only one of them.
// Without <cxxabi.h> the built-in form below is the only declaration either compiler sees.
#include "ExceptionLog.h"

#include <boost/stacktrace/safe_dump_to.hpp>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr std::size_t MaxRecordedFrames = 128;
constexpr std::size_t KeptThrows = 8;

// Plain data only: no constructor runs on first use from inside a throw, and nothing is allocated.
struct TThrowRecord
{
    const void* Object; // the thrown object, as __cxa_throw is given it
    std::size_t Count;
    void* Frames[MaxRecordedFrames + 1]; // the collector ends the list with a null entry
};

struct TThreadThrows
{
    std::size_t Next; // the slot of the next throw; the newest record is the one before it
    TThrowRecord Records[KeptThrows];
};

thread_local TThreadThrows t_throws;
std::atomic<bool> g_trackingOn{false};

using CxaThrowFunction = void (*)(void*, void*, void (*)(void*));

CxaThrowFunction runtimeCxaThrow();

TExceptionStack stackOf(const TThrowRecord& record)
{
    TExceptionStack stack;
    for (std::size_t i = 0; i < record.Count && i < MaxRecordedFrames; ++i) {
        const auto address = reinterpret_cast<quint64>(record.Frames[i]);
        if (address == 0)
            break;
        stack.append(address);
    }
    return stack;
}

} // namespace

extern "C" void __cxa_throw(void* thrownObject, void* type, void (*destructor)(void*))
{
    TThrowRecord& record = t_throws.Records[t_throws.Next % KeptThrows];
    record.Object = thrownObject;
    if (g_trackingOn.load(std::memory_order_relaxed)) {
        // Skip this hook's own frame: the first entry is the return address in the throwing function.
        const std::size_t count = boost::stacktrace::safe_dump_to(1, record.Frames, sizeof(record.Frames));
        record.Count = count < MaxRecordedFrames ? count : MaxRecordedFrames;
    } else {
        // A throw while tracking is off leaves an empty record, rather than an older throw's stack.
        record.Count = 0;
    }
    ++t_throws.Next;
    runtimeCxaThrow()(thrownObject, type, destructor);
    std::abort(); // the runtime's __cxa_throw never returns
}

namespace {

CxaThrowFunction runtimeCxaThrow()
{
    static const CxaThrowFunction real = [] {
        auto* found = reinterpret_cast<CxaThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
        if (!found || found == &__cxa_throw) {
            // Loaded in an order where "next" does not reach the C++ runtime: ask the runtime library itself.
            if (void* runtime = dlopen("libstdc++.so.6", RTLD_LAZY | RTLD_NOLOAD))
                found = reinterpret_cast<CxaThrowFunction>(dlsym(runtime, "__cxa_throw"));
        }
        if (!found || found == &__cxa_throw)
            std::abort();
        return found;
    }();
    return real;
}

} // namespace

void InitExceptionTracking()
{
    // Only the addresses are taken at a throw; the debug information is read when a log is first written, so a
    // program that never fails pays nothing for it at start-up.
    g_trackingOn.store(true);
}

void DoneConsoleExceptionTracking()
{
    g_trackingOn.store(false);
}

void DoneBrowserExceptionTracking()
{
    g_trackingOn.store(false);
}

TExceptionStack ExceptionStackOf(const std::exception& exception)
{
    // The complete object, which is what was thrown (a handler may hold it through a base class at another address).
    const void* object = dynamic_cast<const void*>(&exception);
    // Newest first: an address freed by an earlier exception can be taken again by a later one.
    for (std::size_t back = 1; back <= KeptThrows && back <= t_throws.Next; ++back) {
        const TThrowRecord& record = t_throws.Records[(t_throws.Next - back) % KeptThrows];
        if (record.Object == object)
            return stackOf(record);
    }
    return {};
}

void AdoptLastThrowStack(const std::exception& standIn)
{
    TThrowRecord adopted{};
    if (t_throws.Next > 0)
        adopted = t_throws.Records[(t_throws.Next - 1) % KeptThrows];
    adopted.Object = dynamic_cast<const void*>(&standIn);
    t_throws.Records[t_throws.Next % KeptThrows] = adopted;
    ++t_throws.Next;
}
