/*
 * Finds the adapter's serial ports through SetupAPI, opens one into the shared g_hComPort handle
 * and sets it to 115200 8N1 with fixed time-outs, then offers a probe for queued input and a
 * one-byte read. Enumeration filters the present PORTS-class devices by their exact description
 * and reads each one's PortName from its device key. HasPendingInput and ReadPortByte both work on
 * g_hComPort, so OpenComPort must succeed before either is used. A failed open leaves that handle
 * invalid, which HasPendingInput reports as -1.
 */
#include "SerialPort.h"

#include "DeviceState.h"

#include <setupapi.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kTextBufferBytes = 260;

// Reads a REG_SZ that must fit `buffer` with its terminating NUL; a value
// that fills the buffer without one is refused rather than read past. A
// value of no bytes names the empty string, which is listed like any other
// name and then fails to open.
bool ReadPortName(HKEY key, char (&buffer)[kTextBufferBytes])
{
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (::RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                           &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    if (size == 0) {
        buffer[0] = '\0';
        return true;
    }
    // A string stored without its NUL can only be closed when it is shorter than the buffer:
    // "COM3" read as 4 bytes gets buffer[4] set to NUL, while 260 such bytes are refused.
    if (buffer[size - 1] != '\0') {
        if (size == sizeof buffer)
            return false;
        buffer[size] = '\0';
    }
    return true;
}

// Frees a device list on every way out, also when adding a name throws.
class CDeviceList {
public:
    explicit CDeviceList(HDEVINFO devices) : m_devices(devices) {}
    ~CDeviceList()
    {
        if (m_devices != INVALID_HANDLE_VALUE)
            ::SetupDiDestroyDeviceInfoList(m_devices);
    }
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;

    HDEVINFO Get() const { return m_devices; }

private:
    HDEVINFO m_devices;
};

void ClosePort()
{
    ::CloseHandle(g_hComPort);
    g_hComPort = INVALID_HANDLE_VALUE;
}

HANDLE OpenPortHandle(const char* name)
{
    return ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ConfigurePort(HANDLE port)
{
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb))
        return false;
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fParity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!::SetCommState(port, &dcb))
        return false;

    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0, sizeof timeouts);
    if (!::GetCommTimeouts(port, &timeouts))
        return false;
    // A one-byte read returns within 600 ms, a write within 1500 ms.
    timeouts.ReadIntervalTimeout = 500;
    // Read total time is 100 ms per requested byte plus 500 ms, so the single byte ReadPortByte
    // asks for gets 100 + 500 = 600 ms.
    timeouts.ReadTotalTimeoutMultiplier = 100;
    timeouts.ReadTotalTimeoutConstant = 500;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    // With a zero multiplier every write gets a flat 1500 ms, whatever its length.
    timeouts.WriteTotalTimeoutConstant = 1500;
    return ::SetCommTimeouts(port, &timeouts) != FALSE;
}

}  // namespace

int EnumerateComPorts(CStringArray& ports)
{
    ports.RemoveAll();

    GUID classGuid;
    DWORD classCount = 0;
    // Only the first GUID named PORTS is taken. When there is none, ports stays empty from
    // RemoveAll and 0 is returned.
    if (!::SetupDiClassGuidsFromNameA("PORTS", &classGuid, 1, &classCount) || classCount == 0)
        return 0;

    // The list holds devices present now and in the current hardware profile.
    const CDeviceList list(
        ::SetupDiGetClassDevsA(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE));
    HDEVINFO devices = list.Get();
    if (devices == INVALID_HANDLE_VALUE)
        return 0;

    SP_DEVINFO_DATA device;
    device.cbSize = sizeof device;
    // SetupDiEnumDeviceInfo fails once index passes the last device, which ends the loop. A device
    // whose description or port name cannot be read is skipped, and the enumeration goes on.
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        char description[kTextBufferBytes] = {};
        // One byte is kept back so that the text always ends in a NUL.
        if (!::SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_DEVICEDESC, nullptr,
                                                 reinterpret_cast<BYTE*>(description),
                                                 sizeof description - 1, nullptr))
            continue;

        HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                          KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        char portName[kTextBufferBytes] = {};
        const bool haveName = ReadPortName(key, portName);
        ::RegCloseKey(key);
        if (!haveName)
            continue;

        // The comparison is exact and case-sensitive, so a description with any other text is not
        // listed.
        if (std::strcmp(description, kAdapterDescription) == 0)
            ports.Add(CString(portName));
    }

    return ports.IsEmpty() ? 0 : 1;
}

int OpenComPort(const CString& portName)
{
    if (g_hComPort != INVALID_HANDLE_VALUE)
        ClosePort();

    // When the plain name fails, g_hComPort is already invalid, so each -1 below leaves it invalid
    // as the header states.
    g_hComPort = OpenPortHandle(portName);
    if (g_hComPort == INVALID_HANDLE_VALUE) {
        // COM10 and above open only in the device-namespace form.
        char deviceName[kTextBufferBytes];
        const int length = std::snprintf(deviceName, sizeof deviceName, "\\\\.\\%s",
                                         portName.GetString());
        // A negative length is an encoding error, and one of 260 or more means the name was cut; a
        // cut name is never opened.
        if (length < 0 || length >= static_cast<int>(sizeof deviceName))
            return -1;
        g_hComPort = OpenPortHandle(deviceName);
        if (g_hComPort == INVALID_HANDLE_VALUE)
            return -1;
    }

    if (!ConfigurePort(g_hComPort)) {
        ClosePort();
        return -1;
    }
    ::PurgeComm(g_hComPort, PURGE_TXCLEAR | PURGE_RXCLEAR);
    return 1;
}

int HasPendingInput()
{
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return -1;
    DWORD errors = 0;
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    ::ClearCommError(g_hComPort, &errors, &status);
    // A failed ClearCommError leaves status zeroed, so it reads as no input.
    return status.cbInQue > 0 ? 1 : 0;
}

PortRead ReadPortByte(uint8_t* b)
{
    DWORD got = 0;
    if (!::ReadFile(g_hComPort, b, 1, &got, nullptr))
        return PortRead::Failed;
    // A time-out ends the read with success and zero bytes, and this is reported as Empty rather
    // than Failed.
    return got == 1 ? PortRead::Byte : PortRead::Empty;
}
