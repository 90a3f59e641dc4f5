// bench_requests: how fast Quorvel.dll talks to an instantly answering
// simulated board, next to a raw Win32 client doing the same exchange over
// the same COM port pair (COM5 <-> COM15), in one run.
//
// Prints the median and 99th percentile of a getter's round trip through the
// library and of a raw WriteFile plus byte-by-byte ReadFile of the same
// frames, their ratio, the time of QVL_Connect, and the CPU time that the
// connected, idle library uses. Measures only; it asserts no speed.
//
//   bench_requests [--rounds R] [--calls N] [--connects C] [--idle-seconds S]
#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "Quorvel.h"
#include "RigPorts.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// QVL_GetMCUVersion's request; the board answers with 7 bytes.
const uint8_t kRequest[] = {0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2};

double NowMs()
{
    return sim::BoardSim::NowMs();
}

struct Stats {
    double median;
    double p99;
};

Stats Summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    const size_t p99 = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1;
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples[std::min(p99, n - 1)]};
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_requests: %s\n", what.c_str());
    std::fflush(stderr);
    std::exit(1);
}

// The library's side of the pair, opened and set up as the library does it.
HANDLE OpenRaw(const char* path)
{
    HANDLE h = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail(std::string("cannot open ") + path);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(h, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fParity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = 500;
    t.ReadTotalTimeoutMultiplier = 100;
    t.ReadTotalTimeoutConstant = 500;
    t.WriteTotalTimeoutConstant = 1500;
    if (!::SetCommState(h, &dcb) || !::SetCommTimeouts(h, &t))
        Fail("cannot set up the raw port");
    ::PurgeComm(h, PURGE_TXCLEAR | PURGE_RXCLEAR);
    return h;
}

// One raw exchange: the request in one write, the reply read a byte at a
// time up to its end byte.
double RawRoundTrip(HANDLE h)
{
    const double start = NowMs();
    DWORD written = 0;
    if (!::WriteFile(h, kRequest, sizeof kRequest, &written, nullptr))
        Fail("raw write failed");
    bool started = false;
    for (;;) {
        uint8_t b = 0;
        DWORD got = 0;
        if (!::ReadFile(h, &b, 1, &got, nullptr) || got == 0)
            Fail("raw read got no reply");
        if (b == 0xF1)
            started = true;
        else if (b == 0xF2 && started)
            break;
    }
    return NowMs() - start;
}

double LibraryRoundTrip()
{
    int value = 0;
    const double start = NowMs();
    if (QVL_GetMCUVersion(&value) != QVL_OK)
        Fail("QVL_GetMCUVersion failed");
    return NowMs() - start;
}

double Connect()
{
    const double start = NowMs();
    const int result = QVL_Connect();
    const double ms = NowMs() - start;
    if (result != QVL_OK)
        Fail("QVL_Connect gave " + std::to_string(result));
    return ms;
}

std::set<DWORD> ThreadsOfThisProcess()
{
    std::set<DWORD> ids;
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 te = {};
    te.dwSize = sizeof te;
    for (BOOL ok = ::Thread32First(snap, &te); ok; ok = ::Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == ::GetCurrentProcessId())
            ids.insert(te.th32ThreadID);
    ::CloseHandle(snap);
    return ids;
}

double ToMs(const FILETIME& ft)
{
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    return static_cast<double>(u.QuadPart) / 10000.0;
}

double ProcessCpuMs()
{
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    return ToMs(kernel) + ToMs(user);
}

// CPU time of a thread, or -1 when it cannot be read.
double ThreadCpuMs(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (thread == nullptr || !::GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return -1;
    return ToMs(kernel) + ToMs(user);
}

int IntArg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = IntArg(argc, argv, "--rounds", 5);
    const int calls = IntArg(argc, argv, "--calls", 400);
    const int connects = IntArg(argc, argv, "--connects", 20);
    const int idleSeconds = IntArg(argc, argv, "--idle-seconds", 3);
    const rig::PortPair& pair = rig::kCom5;

    rig::AdapterScope adapters;
    if (!adapters.Add("1", rig::kProlificDescription, pair.libraryName))
        Fail("cannot add the adapter entry");
    sim::BoardSim board;
    if (!board.Start(pair.simulatorPath))
        Fail(board.LastError());

    // Library and raw rounds alternate, so that drift of the machine's load
    // falls on both alike.
    std::vector<double> library, raw, connectMs;
    for (int r = 0; r < rounds; ++r) {
        connectMs.push_back(Connect());
        for (int i = 0; i < 20; ++i)
            LibraryRoundTrip();
        for (int i = 0; i < calls; ++i)
            library.push_back(LibraryRoundTrip());
        QVL_Disconnect();

        HANDLE h = OpenRaw(pair.libraryPath);
        for (int i = 0; i < 20; ++i)
            RawRoundTrip(h);
        for (int i = 0; i < calls; ++i)
            raw.push_back(RawRoundTrip(h));
        ::CloseHandle(h);
    }
    while (static_cast<int>(connectMs.size()) < connects) {
        connectMs.push_back(Connect());
        QVL_Disconnect();
    }

    // Idle: first the process with the board alone, then with the library
    // connected as well; the reader is the thread that the connect added.
    const DWORD idleMs = static_cast<DWORD>(idleSeconds) * 1000;
    double cpu0 = ProcessCpuMs();
    ::Sleep(idleMs);
    const double boardOnlyMs = ProcessCpuMs() - cpu0;

    const std::set<DWORD> before = ThreadsOfThisProcess();
    Connect();
    std::vector<DWORD> added;
    for (DWORD id : ThreadsOfThisProcess())
        if (!before.count(id))
            added.push_back(id);
    HANDLE reader =
        added.size() == 1 ? ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, added[0]) : nullptr;
    const double reader0 = ThreadCpuMs(reader);
    cpu0 = ProcessCpuMs();
    ::Sleep(idleMs);
    const double connectedMs = ProcessCpuMs() - cpu0;
    const double readerMs = reader0 < 0 ? -1 : ThreadCpuMs(reader) - reader0;
    if (reader != nullptr)
        ::CloseHandle(reader);
    QVL_Disconnect();
    board.Stop();

    const Stats lib = Summarise(library);
    const Stats rawStats = Summarise(raw);
    const Stats conn = Summarise(connectMs);
    std::printf("Quorvel request benchmark: %s <-> simulator on %s, %d rounds x %d calls each way\n",
                pair.libraryName, pair.simulatorName, rounds, calls);
    std::printf("getter round trip (QVL_GetMCUVersion: 6 bytes out, 7 back)\n");
    std::printf("  %-34s %9s %9s\n", "", "median", "p99");
    std::printf("  %-34s %6.3f ms %6.3f ms\n", "through the library", lib.median, lib.p99);
    std::printf("  %-34s %6.3f ms %6.3f ms\n", "raw WriteFile + 1-byte ReadFiles", rawStats.median,
                rawStats.p99);
    std::printf("  %-34s %8.2fx %8.2fx\n", "ratio library / raw", lib.median / rawStats.median,
                lib.p99 / rawStats.p99);
    std::printf("QVL_Connect, board answering at once (%zu connects): median %.1f ms, p99 %.1f ms\n",
                connectMs.size(), conn.median, conn.p99);
    std::printf("idle for %d s: process CPU %.0f ms with the board alone, %.0f ms connected",
                idleSeconds, boardOnlyMs, connectedMs);
    if (readerMs >= 0)
        std::printf("; reader thread %.0f ms (%.1f%% of one core)\n", readerMs,
                    100.0 * readerMs / idleMs);
    else
        std::printf("; reader thread not identified (%zu new threads)\n", added.size());
    std::fflush(stdout);
    return 0;
}
