#include "Connection.h"

#include "DeviceState.h"
#include "FrameCodec.h"
#include "Quorvel.h"
#include "Reader.h"
#include "SerialPort.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kIdentityReplyBytes = 32;
constexpr int kFixedPortNumber = 9;

class ReplyWindow {
public:
    ReplyWindow() : m_start(::timeGetTime()) {}
    bool Open() const { return ::timeGetTime() - m_start <= kReplyTimeoutMs; }

private:
    DWORD m_start;
};

// The handshake reads the port itself: no reader thread runs yet. It
// compares raw bytes; neither escapes nor the CRC are looked at.
int ExchangeIdentity()
{
    DWORD written = 0;
    if (!::WriteFile(g_hComPort, kIdentityRequest, sizeof kIdentityRequest, &written, nullptr))
        return QVL_ERR_WRITE;
    const ReplyWindow window;

    for (;;) {
        // Hunt for the start byte.
        uint8_t b = 0;
        PortRead r = ReadPortByte(&b);
        if (r == PortRead::Empty)
            ::Sleep(1);
        if (r != PortRead::Byte || b != kFrameStart) {
            if (!window.Open())
                return QVL_FAILED;
            continue;
        }

        // Collect up to and including the end byte.
        uint8_t reply[kIdentityReplyBytes] = {};
        int count = 0;
        for (;;) {
            r = ReadPortByte(&b);
            if (r == PortRead::Empty)
                ::Sleep(1);
            if (r == PortRead::Byte) {
                if (count == kIdentityReplyBytes)
                    break;  // too long for an identity: hunt again
                reply[count++] = b;
                if (b == kFrameEnd)
                    return std::memcmp(reply, kIdentityReplyPrefix, sizeof kIdentityReplyPrefix) == 0
                               ? QVL_OK
                               : QVL_FAILED;
            }
            if (!window.Open())
                return QVL_FAILED;
        }
        if (!window.Open())
            return QVL_FAILED;
    }
}

void CloseBoardPort()
{
    ::CloseHandle(g_hComPort);
    g_hComPort = INVALID_HANDLE_VALUE;
}

// What a connect call leaves when it cannot go on: no reader, no port.
void DropConnection()
{
    StopReaderThread();
    if (g_hComPort != INVALID_HANDLE_VALUE)
        CloseBoardPort();
}

int Connect()
{
    CStringArray ports;
    // Nothing is touched when no adapter is listed: a connection made
    // before keeps working.
    if (EnumerateComPorts(ports) != 1)
        return QVL_ERR_NO_PORT;

    StopReaderThread();
    for (int i = 0; i < ports.GetSize(); ++i) {
        if (OpenComPort(ports[i]) != 1)
            continue;
        if (CheckDeviceIdentity() == 1)
            return StartReaderThread();
        if (g_hComPort != INVALID_HANDLE_VALUE)
            CloseBoardPort();
    }
    return QVL_FAILED;
}

int ConnectFixedPort()
{
    StopReaderThread();
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", kFixedPortNumber);
    if (OpenComPort(CString(name)) != 1)
        return QVL_ERR_NO_PORT;
    return StartReaderThread();
}

// The port names live in CString and CStringArray, which throw when memory
// runs out; a C caller must get a result code instead, and no half-made
// connection.
int ConnectGuarded(int (*connect)())
{
    try {
        return connect();
    } catch (...) {
        DropConnection();
        return QVL_FAILED;
    }
}

}  // namespace

int CheckDeviceIdentity()
{
    CRequestGuard guard(g_csRequest);
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return QVL_ERR_NO_PORT;
    return ExchangeIdentity();
}

extern "C" {

QVL_API int QVL_CALL QVL_Connect(void)
{
    return ConnectGuarded(Connect);
}

QVL_API int QVL_CALL QVL_Connect_org(void)
{
    return ConnectGuarded(ConnectFixedPort);
}

QVL_API int QVL_CALL QVL_Disconnect(void)
{
    StopReaderThread();
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return QVL_ERR_NO_PORT;
    const BOOL closed = ::CloseHandle(g_hComPort);
    g_hComPort = INVALID_HANDLE_VALUE;
    return closed ? QVL_OK : QVL_FAILED;
}

QVL_API void QVL_CALL QVL_Get_DLL_Version(int* pMajor, int* pMinor)
{
    if (pMajor == nullptr || pMinor == nullptr)
        return;
    *pMajor = 1;
    *pMinor = 4;
}

}  // extern "C"
