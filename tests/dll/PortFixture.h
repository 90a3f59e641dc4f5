// PortFixture.h - helpers shared by the white-box tests that drive the
// library's port: a raw handle on the far end of a rig pair, and a fixture
// that leaves the library with no port and no reader whatever a test did.
#pragma once

#include "DeviceState.h"
#include "Reader.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace dlltest {

// Opens a port the way the library does (no sharing); INVALID_HANDLE_VALUE
// when it does not open.
inline HANDLE OpenExclusive(const char* path)
{
    return ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Tells whether a handle value still names the object that it named when
// the watch began. Wine does not refuse a second open of a serial port held
// without sharing, so a second open cannot show that the library closed its
// port; a closed handle can.
class HandleWatch {
public:
    explicit HandleWatch(HANDLE h) : m_h(h)
    {
        ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &m_dup, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
    }
    ~HandleWatch()
    {
        if (m_dup != nullptr)
            ::CloseHandle(m_dup);
    }
    HandleWatch(const HandleWatch&) = delete;
    HandleWatch& operator=(const HandleWatch&) = delete;

    bool Valid() const { return m_dup != nullptr; }
    bool StillOpen() const
    {
        DWORD flags = 0;
        if (!::GetHandleInformation(m_h, &flags))
            return false;
        // The value may have been handed out again for another object.
        using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
        static const auto compare = reinterpret_cast<Compare>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleA("kernelbase.dll"), "CompareObjectHandles")));
        return compare == nullptr || compare(m_h, m_dup);
    }

private:
    HANDLE m_h;
    HANDLE m_dup = nullptr;
};

// A raw handle on a pair's far end, for tests that only need bytes pushed
// into the library's side, not a board that answers.
class RawEnd {
public:
    explicit RawEnd(const char* path) : m_h(OpenExclusive(path))
    {
        if (m_h != INVALID_HANDLE_VALUE) {
            COMMTIMEOUTS t = {};
            t.ReadIntervalTimeout = MAXDWORD;  // reads return at once
            t.WriteTotalTimeoutConstant = 1000;
            ::SetCommTimeouts(m_h, &t);
            ::PurgeComm(m_h, PURGE_RXCLEAR | PURGE_TXCLEAR);
        }
    }
    ~RawEnd()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_h);
    }
    RawEnd(const RawEnd&) = delete;
    RawEnd& operator=(const RawEnd&) = delete;

    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
    // Success only; the count a serial WriteFile reports is unreliable here.
    bool Write(std::initializer_list<unsigned char> bytes)
    {
        return Write(std::string(bytes.begin(), bytes.end()));
    }
    bool Write(const std::string& bytes)
    {
        DWORD written = 0;
        return ::WriteFile(m_h, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                           nullptr) != FALSE;
    }

private:
    HANDLE m_h;
};

// Stops a reader and closes the port the way QVL_Disconnect does, then puts
// the reader's flags back as a fresh load has them: a stop leaves its stop
// request set, and a test that starts a reader by hand (not through
// StartReaderThread) must not find that left over from an earlier test.
inline void ResetLibraryPort()
{
    StopReaderThread();
    if (g_hComPort != INVALID_HANDLE_VALUE) {
        ::CloseHandle(g_hComPort);
        g_hComPort = INVALID_HANDLE_VALUE;
    }
    g_bReaderRunning.store(0);
    g_bReaderStopRequested.store(false);
}

class LibraryPortTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLibraryPort(); }
    void TearDown() override { ResetLibraryPort(); }
};

}  // namespace dlltest
