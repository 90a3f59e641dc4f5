// Quorvel.dll's lifetime, observed from outside: this program loads and
// frees the real DLL itself and links nothing of the library.
//
// How it observes the lock and the 27 events without an extra export: the
// events are found as the event handles that appear in the process with the
// load, and each is tied to its slot by calling the slot's export with no
// port open (which resets exactly that event). The lock is found by
// patching the DLL's import of EnterCriticalSection during one request, and
// creation and release are seen by patching its imports of CreateEventA,
// CloseHandle, InitializeCriticalSection and DeleteCriticalSection. So the
// binary under test is the DLL that ships, not a rebuild of its sources.
#include "AdapterRegistry.h"
#include "ExpectedSlots.h"
#include "IatPatch.h"

#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

const char kDllName[] = "Quorvel.dll";

// ---- handles of this process -------------------------------------------

using NtQueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
struct EventBasicInformation {
    int eventType;  // 0 notification (manual reset), 1 synchronization
    LONG eventState;
};
using NtQueryEventFn = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

template <class F>
F NtFunction(const char* name)
{
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), name)));
}

std::set<HANDLE> OpenHandles()
{
    std::set<HANDLE> handles;
    for (ULONG_PTR v = 4; v < 0x4000; v += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags))
            handles.insert(reinterpret_cast<HANDLE>(v));
    }
    return handles;
}

std::wstring TypeName(HANDLE h)
{
    static const auto query = NtFunction<NtQueryObjectFn>("NtQueryObject");
    alignas(8) unsigned char buffer[1024] = {};
    if (query(h, ObjectTypeInformation, buffer, sizeof buffer, nullptr) != 0)
        return L"";
    const auto* info = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
    return std::wstring(info->TypeName.Buffer, info->TypeName.Length / sizeof(wchar_t));
}

bool IsUnnamed(HANDLE h)
{
    static const auto query = NtFunction<NtQueryObjectFn>("NtQueryObject");
    alignas(8) unsigned char buffer[1024] = {};
    // ObjectNameInformation
    if (query(h, static_cast<OBJECT_INFORMATION_CLASS>(1), buffer, sizeof buffer, nullptr) != 0)
        return false;
    return reinterpret_cast<const UNICODE_STRING*>(buffer)->Length == 0;
}

bool QueryEvent(HANDLE h, EventBasicInformation* info)
{
    static const auto query = NtFunction<NtQueryEventFn>("NtQueryEvent");
    return query(h, 0, info, sizeof *info, nullptr) == 0;
}

bool IsSignalled(HANDLE h)
{
    EventBasicInformation info = {};
    return QueryEvent(h, &info) && info.eventState != 0;
}

// ---- the DLL -----------------------------------------------------------

class Library {
public:
    Library() : m_module(::LoadLibraryA(kDllName)) {}
    ~Library() { Free(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE Module() const { return m_module; }
    void Free()
    {
        if (m_module != nullptr)
            ::FreeLibrary(m_module);
        m_module = nullptr;
    }
    bool Contains(const void* p) const
    {
        const auto* base = reinterpret_cast<const BYTE*>(m_module);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const auto* b = static_cast<const BYTE*>(p);
        return b >= base && b < base + nt->OptionalHeader.SizeOfImage;
    }
    template <class F>
    F Export(const char* name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(m_module, name)));
    }
    // Calls slot row `row`'s export with no port open.
    int CallRequest(const expected::SlotRow& row) const
    {
        int out = 0;
        switch (row.form) {
        case 'G':
            return Export<int (*)(int*)>(row.exportName)(&out);
        case 'S':
            return Export<int (*)(int)>(row.exportName)(expected::kInRangeValue);
        default:
            return Export<int (*)()>(row.exportName)();
        }
    }

private:
    HMODULE m_module;
};

class LifetimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loaded for good first, so that only Quorvel.dll's own objects come
        // and go with it.
        for (const char* dep : {"advapi32.dll", "msvcrt.dll", "setupapi.dll", "winmm.dll"})
            ::LoadLibraryA(dep);
        rig::RemoveAllAdapters();
    }

    // Loads the DLL and returns the signalled event handles that appeared
    // with it. The i686 C++ runtime linked into the DLL registers the DLL's
    // unwind tables at load through winpthreads, which gives the loading
    // thread a thread handle and an unsignalled event of its own; the
    // library creates all of its events signalled, so one that it created
    // unsignalled is missing from the list and fails the count.
    std::vector<HANDLE> LoadAndFindNewEvents(Library** lib)
    {
        const std::set<HANDLE> before = OpenHandles();
        m_lib = new Library();
        *lib = m_lib;
        std::vector<HANDLE> events;
        for (HANDLE h : OpenHandles())
            if (before.count(h) == 0 && TypeName(h) == L"Event" && IsSignalled(h))
                events.push_back(h);
        return events;
    }

    // The event of each slot, in slot order, found by letting each export
    // reset its own; empty entries where that did not single one out.
    static std::vector<HANDLE> EventsBySlot(const Library& lib, const std::vector<HANDLE>& events)
    {
        std::vector<HANDLE> bySlot;
        std::set<HANDLE> reset;
        for (const expected::SlotRow& row : expected::kSlots) {
            EXPECT_EQ(lib.CallRequest(row), -1) << row.exportName;
            HANDLE mine = nullptr;
            int newlyReset = 0;
            for (HANDLE h : events)
                if (!IsSignalled(h) && reset.insert(h).second) {
                    mine = h;
                    ++newlyReset;
                }
            EXPECT_EQ(newlyReset, 1) << row.exportName << " reset no event of its own";
            bySlot.push_back(newlyReset == 1 ? mine : nullptr);
        }
        return bySlot;
    }

    void TearDown() override { delete m_lib; }

    Library* m_lib = nullptr;
};

TEST_F(LifetimeTest, ExportsTheThirtyOneFunctionsByTheirPlainNames)
{
    Library* lib = nullptr;
    LoadAndFindNewEvents(&lib);
    ASSERT_NE(lib->Module(), nullptr);

    std::set<std::string> want(std::begin(expected::kOtherExports),
                               std::end(expected::kOtherExports));
    for (const expected::SlotRow& row : expected::kSlots)
        want.insert(row.exportName);
    ASSERT_EQ(want.size(), 31u);

    const auto* base = reinterpret_cast<const BYTE*>(lib->Module());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> got;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        got.insert(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(got, want);
    EXPECT_EQ(exports->NumberOfFunctions, 31u);
}

// ---- recorders for the DLL's imports -----------------------------------

struct Call {
    enum Kind { CreateEvent, CloseHandle, InitLock, DeleteLock, EnterLock, LeaveLock } kind;
    const void* object;
};
std::vector<Call> g_calls;

decltype(&::CreateEventA) g_createEventA;
decltype(&::CloseHandle) g_closeHandle;
decltype(&::InitializeCriticalSection) g_initCs;
decltype(&::DeleteCriticalSection) g_deleteCs;
decltype(&::EnterCriticalSection) g_enterCs;
decltype(&::LeaveCriticalSection) g_leaveCs;

HANDLE WINAPI RecordCreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCSTR name)
{
    HANDLE h = g_createEventA(sa, manual, initial, name);
    g_calls.push_back({Call::CreateEvent, h});
    return h;
}
BOOL WINAPI RecordCloseHandle(HANDLE h)
{
    g_calls.push_back({Call::CloseHandle, h});
    return g_closeHandle(h);
}
void WINAPI RecordInitCs(LPCRITICAL_SECTION cs)
{
    g_calls.push_back({Call::InitLock, cs});
    g_initCs(cs);
}
void WINAPI RecordDeleteCs(LPCRITICAL_SECTION cs)
{
    g_calls.push_back({Call::DeleteLock, cs});
    g_deleteCs(cs);
}
void WINAPI RecordEnterCs(LPCRITICAL_SECTION cs)
{
    g_calls.push_back({Call::EnterLock, cs});
    g_enterCs(cs);
}
void WINAPI RecordLeaveCs(LPCRITICAL_SECTION cs)
{
    g_calls.push_back({Call::LeaveLock, cs});
    g_leaveCs(cs);
}

// Patches all six imports of the DLL for one scope.
struct Recorders {
    explicit Recorders(HMODULE m)
        : createEvent(m, "CreateEventA", reinterpret_cast<void*>(RecordCreateEventA)),
          closeHandle(m, "CloseHandle", reinterpret_cast<void*>(RecordCloseHandle)),
          initCs(m, "InitializeCriticalSection", reinterpret_cast<void*>(RecordInitCs)),
          deleteCs(m, "DeleteCriticalSection", reinterpret_cast<void*>(RecordDeleteCs)),
          enterCs(m, "EnterCriticalSection", reinterpret_cast<void*>(RecordEnterCs)),
          leaveCs(m, "LeaveCriticalSection", reinterpret_cast<void*>(RecordLeaveCs))
    {
        g_createEventA = createEvent.Original<decltype(g_createEventA)>();
        g_closeHandle = closeHandle.Original<decltype(g_closeHandle)>();
        g_initCs = initCs.Original<decltype(g_initCs)>();
        g_deleteCs = deleteCs.Original<decltype(g_deleteCs)>();
        g_enterCs = enterCs.Original<decltype(g_enterCs)>();
        g_leaveCs = leaveCs.Original<decltype(g_leaveCs)>();
        g_calls.clear();
    }
    bool Installed() const
    {
        return createEvent.Installed() && closeHandle.Installed() && initCs.Installed() &&
               deleteCs.Installed() && enterCs.Installed() && leaveCs.Installed();
    }
    void Abandon()
    {
        for (dlltest::IatPatch* p : {&createEvent, &closeHandle, &initCs, &deleteCs, &enterCs,
                                     &leaveCs})
            p->Abandon();
    }

    dlltest::IatPatch createEvent, closeHandle, initCs, deleteCs, enterCs, leaveCs;
};

// The critical section that one request enters and leaves.
const void* LockOfOneRequest(const Library& lib)
{
    Recorders rec(lib.Module());
    if (!rec.Installed())
        return nullptr;
    lib.CallRequest(expected::kSlots[0]);
    const void* entered = nullptr;
    int enters = 0, leaves = 0;
    for (const Call& c : g_calls) {
        if (c.kind == Call::EnterLock) {
            ++enters;
            entered = c.object;
        } else if (c.kind == Call::LeaveLock && c.object == entered) {
            ++leaves;
        }
    }
    return enters == 1 && leaves == 1 ? entered : nullptr;
}

TEST_F(LifetimeTest, LoadCreatesOneSignalledManualResetEventPerSlotAndTheLock)
{
    Library* lib = nullptr;
    const std::vector<HANDLE> events = LoadAndFindNewEvents(&lib);
    ASSERT_NE(lib->Module(), nullptr);
    ASSERT_EQ(events.size(), 27u);
    for (HANDLE h : events) {
        EventBasicInformation info = {};
        ASSERT_TRUE(QueryEvent(h, &info));
        EXPECT_EQ(info.eventType, 0) << "manual reset";
        EXPECT_NE(info.eventState, 0) << "created signalled";
        EXPECT_TRUE(IsUnnamed(h));
    }
    const std::vector<HANDLE> bySlot = EventsBySlot(*lib, events);
    EXPECT_EQ(std::set<HANDLE>(bySlot.begin(), bySlot.end()).size(), 27u);

    // The request lock: one critical section in the DLL's static storage,
    // initialised and free.
    const void* lock = LockOfOneRequest(*lib);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lib->Contains(lock));
    const auto* cs = static_cast<const CRITICAL_SECTION*>(lock);
    EXPECT_EQ(cs->LockCount, -1);
    EXPECT_EQ(cs->RecursionCount, 0);
    // Every request takes the same one.
    for (const expected::SlotRow& row : expected::kSlots) {
        Recorders rec(lib->Module());
        lib->CallRequest(row);
        int enters = 0;
        for (const Call& c : g_calls)
            if (c.kind == Call::EnterLock) {
                ++enters;
                EXPECT_EQ(c.object, lock) << row.exportName;
            }
        EXPECT_EQ(enters, 1) << row.exportName;
    }
}

// Connecting and disconnecting reuse the lock and the events: none of the
// connection calls creates or releases one.
TEST_F(LifetimeTest, ConnectionsNeitherCreateNorReleaseTheEventsOrTheLock)
{
    Library* lib = nullptr;
    const std::vector<HANDLE> events = LoadAndFindNewEvents(&lib);
    ASSERT_EQ(events.size(), 27u);
    const std::vector<HANDLE> bySlot = EventsBySlot(*lib, events);

    auto connectOrg = lib->Export<int (*)()>("QVL_Connect_org");
    auto connect = lib->Export<int (*)()>("QVL_Connect");
    auto disconnect = lib->Export<int (*)()>("QVL_Disconnect");
    {
        Recorders rec(lib->Module());
        ASSERT_TRUE(rec.Installed());
        EXPECT_EQ(connectOrg(), 1);
        EXPECT_EQ(disconnect(), 1);
        EXPECT_EQ(connect(), -1);  // no adapter listed
        EXPECT_EQ(connectOrg(), 1);
        EXPECT_EQ(connectOrg(), 1);
        EXPECT_EQ(disconnect(), 1);
        EXPECT_EQ(disconnect(), -1);
        const std::set<const void*> mine(events.begin(), events.end());
        for (const Call& c : g_calls) {
            EXPECT_NE(c.kind, Call::CreateEvent);
            EXPECT_NE(c.kind, Call::InitLock);
            EXPECT_NE(c.kind, Call::DeleteLock);
            if (c.kind == Call::CloseHandle) {
                EXPECT_EQ(mine.count(c.object), 0u) << "closed a slot's event";
            }
        }
    }
    // The same events, still as the last requests left them (reset).
    for (int i = 0; i < 27; ++i) {
        SCOPED_TRACE(expected::kSlots[i].exportName);
        ASSERT_NE(bySlot[i], nullptr);
        EXPECT_EQ(TypeName(bySlot[i]), L"Event");
        EXPECT_FALSE(IsSignalled(bySlot[i]));
    }
}

// Unloading closes the events of slots 27 down to 1, then deletes the lock:
// 28 steps of the library's own.
TEST_F(LifetimeTest, UnloadReleasesTheEventsFromSlot27DownAndThenTheLock)
{
    Library* lib = nullptr;
    const std::vector<HANDLE> events = LoadAndFindNewEvents(&lib);
    ASSERT_EQ(events.size(), 27u);
    const std::vector<HANDLE> bySlot = EventsBySlot(*lib, events);
    const void* lock = LockOfOneRequest(*lib);
    ASSERT_NE(lock, nullptr);

    std::vector<Call> calls;
    {
        Recorders rec(lib->Module());
        ASSERT_TRUE(rec.Installed());
        rec.Abandon();  // the DLL's import table goes away with it
        lib->Free();
        calls = g_calls;
    }

    // The runtime releases objects of its own too (a critical section of
    // its thread support); only the library's are counted and ordered.
    std::vector<const void*> want(bySlot.rbegin(), bySlot.rend());
    want.push_back(lock);
    std::vector<const void*> released;
    const std::set<const void*> mine(events.begin(), events.end());
    for (const Call& c : calls) {
        if (c.kind == Call::CloseHandle) {
            EXPECT_EQ(mine.count(c.object), 1u) << "closed a handle that is not a slot's event";
            released.push_back(c.object);
        } else if (c.kind == Call::DeleteLock && c.object == lock) {
            released.push_back(c.object);
        }
    }
    EXPECT_EQ(released, want);
    for (HANDLE h : events) {
        DWORD flags = 0;
        EXPECT_FALSE(::GetHandleInformation(h, &flags)) << "event left open";
    }
}

}  // namespace
