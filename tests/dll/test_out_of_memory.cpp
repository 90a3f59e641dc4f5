// QVL_Connect when memory runs out: the port names it lists live in CString
// and CStringArray, whose allocations throw std::bad_alloc. No exception may
// reach a C caller, and none may leave a half-made connection behind.
// White-box: links quorvel_core, and this program's own operator new can be
// told to fail.
#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "IatPatch.h"
#include "PortFixture.h"
#include "RigPorts.h"

#include "Quorvel.h"

#include <setupapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// When armed, the allocation on the armed thread that finds the count at 0
// throws, once; every other thread allocates as usual.
std::atomic<DWORD> g_armedThread{0};
int g_allocationsBeforeFailure = 0;
bool g_failed = false;

void Arm(int allocationsBeforeFailure)
{
    g_allocationsBeforeFailure = allocationsBeforeFailure;
    g_failed = false;
    g_armedThread = ::GetCurrentThreadId();
}

// true when the armed allocation failed.
bool Disarm()
{
    g_armedThread = 0;
    return g_failed;
}

}  // namespace

void* operator new(std::size_t size)
{
    if (g_armedThread.load() == ::GetCurrentThreadId() && g_allocationsBeforeFailure-- == 0) {
        g_armedThread = 0;
        g_failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

// GCC takes free() on what operator new returned for a mismatch, not
// knowing that this operator new is malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

#pragma GCC diagnostic pop

namespace {

// Device lists that the library got and freed, counted in this program's
// import table: a throw between the two must not leak the list.
std::atomic<int> g_listsMade{0};
std::atomic<int> g_listsFreed{0};
decltype(&::SetupDiGetClassDevsA) g_getClassDevs;
decltype(&::SetupDiDestroyDeviceInfoList) g_destroyList;

HDEVINFO WINAPI CountedGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags)
{
    const HDEVINFO list = g_getClassDevs(guid, enumerator, parent, flags);
    if (list != INVALID_HANDLE_VALUE)
        ++g_listsMade;
    return list;
}

BOOL WINAPI CountedDestroyList(HDEVINFO list)
{
    ++g_listsFreed;
    return g_destroyList(list);
}

bool ThreadEnded(HANDLE thread)
{
    const bool ended = thread != nullptr && ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    if (thread != nullptr)
        ::CloseHandle(thread);
    return ended;
}

// Connected to the board on COM5, then each allocation of one QVL_Connect
// in turn is made to fail: every one gives 0 and leaves no reader, no port
// and no device list, and the next connect works. The sweep ends at the
// first QVL_Connect that made no allocation fail, which connects.
TEST(OutOfMemory, QVL_ConnectGivesZeroAndLeavesNothingOpenWhereverAnAllocationFails)
{
    dlltest::ResetLibraryPort();
    ASSERT_TRUE(rig::RemoveAllAdapters());
    rig::AdapterScope adapters;
    // A name too long to be kept inside its CString, which does not open.
    ASSERT_TRUE(adapters.Add("1", rig::kProlificDescription, "NO-SUCH-PORT-WITH-A-LONG-NAME"));
    ASSERT_TRUE(adapters.Add("2", rig::kProlificDescription, rig::kCom5.libraryName));
    sim::BoardSim board;
    ASSERT_TRUE(board.Start(rig::kCom5.simulatorPath)) << board.LastError();

    HMODULE self = ::GetModuleHandleA(nullptr);
    dlltest::IatPatch getList(self, "SetupDiGetClassDevsA", reinterpret_cast<void*>(CountedGetClassDevs));
    dlltest::IatPatch freeList(self, "SetupDiDestroyDeviceInfoList",
                               reinterpret_cast<void*>(CountedDestroyList));
    ASSERT_TRUE(getList.Installed());
    ASSERT_TRUE(freeList.Installed());
    g_getClassDevs = getList.Original<decltype(g_getClassDevs)>();
    g_destroyList = freeList.Original<decltype(g_destroyList)>();

    int failures = 0;
    for (int n = 0; n < 1000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        ASSERT_EQ(QVL_Connect(), QVL_OK);
        dlltest::HandleWatch port(g_hComPort);
        HANDLE reader = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), g_hReaderThread, ::GetCurrentProcess(), &reader,
                          0, FALSE, DUPLICATE_SAME_ACCESS);

        Arm(n);
        int result = 99;
        try {
            result = QVL_Connect();
        } catch (...) {
            Disarm();
            ::CloseHandle(reader);
            FAIL() << "QVL_Connect let an exception out";
        }
        if (!Disarm()) {
            EXPECT_EQ(result, QVL_OK);
            ::CloseHandle(reader);
            break;
        }
        ++failures;
        EXPECT_EQ(result, QVL_FAILED);
        EXPECT_TRUE(ThreadEnded(reader));
        EXPECT_FALSE(port.StillOpen());
        EXPECT_EQ(g_hComPort, INVALID_HANDLE_VALUE);
        EXPECT_EQ(g_hReaderThread, nullptr);
        EXPECT_EQ(g_listsFreed.load(), g_listsMade.load());
    }
    EXPECT_GT(failures, 0) << "no allocation of QVL_Connect was made to fail";
    EXPECT_EQ(QVL_Disconnect(), QVL_OK);
    board.Stop();
}

}  // namespace
