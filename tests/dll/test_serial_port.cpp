// Port discovery through SetupAPI (adapter entries made in the rig prefix's
// registry), port set-up on the rig's pty-backed COM ports, and the input
// probe. White-box: links quorvel_core.
#include "AdapterRegistry.h"
#include "IatPatch.h"
#include "PortFixture.h"
#include "RigPorts.h"
#include "SerialPort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

Names ToNames(const CStringArray& list)
{
    Names names;
    for (int i = 0; i < list.GetSize(); ++i)
        names.emplace_back(list[i].GetString());
    return names;
}

class EnumerateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig::RemoveAllAdapters()); }
    void TearDown() override { rig::RemoveAllAdapters(); }

    // Lists into a list that already holds names, which must not survive.
    int List(Names* names)
    {
        CStringArray list;
        list.Add(CString("STALE1"));
        list.Add(CString("STALE2"));
        const int result = EnumerateComPorts(list);
        *names = ToNames(list);
        return result;
    }

    rig::AdapterScope m_adapters;
};

const std::string kDesc = rig::kProlificDescription;

TEST_F(EnumerateTest, OneAdapterIsListed)
{
    ASSERT_TRUE(m_adapters.Add("1", kDesc, "COM3"));
    Names names;
    EXPECT_EQ(List(&names), 1);
    EXPECT_EQ(names, Names({"COM3"}));
}

TEST_F(EnumerateTest, SeveralAdaptersComeInEnumerationOrderWithDuplicatesKept)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> adapters;  // instance, port
        Names want;
    } const cases[] = {
        {"two", {{"1", "COM5"}, {"2", "COM6"}}, {"COM5", "COM6"}},
        // Instances enumerate by name, so the names come out unsorted.
        {"not sorted by name", {{"1", "COM6"}, {"2", "COM12"}, {"3", "COM5"}},
         {"COM6", "COM12", "COM5"}},
        {"created in the other order", {{"2", "COM5"}, {"1", "COM9"}}, {"COM9", "COM5"}},
        {"same port twice", {{"1", "COM5"}, {"2", "COM5"}}, {"COM5", "COM5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_adapters.RemoveAll();
        for (const auto& a : c.adapters)
            ASSERT_TRUE(m_adapters.Add(a.first, kDesc, a.second));
        Names names;
        EXPECT_EQ(List(&names), 1);
        EXPECT_EQ(names, c.want);
    }
}

// Only the exact description counts; the good adapter among them shows that
// the walk goes on past every device that does not.
TEST_F(EnumerateTest, OnlyTheExactDescriptionOfAPortsDeviceIsListed)
{
    ASSERT_TRUE(m_adapters.Add("1", "prolific usb-to-serial comm port", "COM21"));
    ASSERT_TRUE(m_adapters.Add("2", "PROLIFIC USB-TO-SERIAL COMM PORT", "COM22"));
    ASSERT_TRUE(m_adapters.Add("3", kDesc + " (COM23)", "COM23"));
    ASSERT_TRUE(m_adapters.Add("4", kDesc + " ", "COM24"));
    ASSERT_TRUE(m_adapters.Add("5", kDesc.substr(0, kDesc.size() - 1), "COM25"));
    ASSERT_TRUE(m_adapters.Add("6", "Communications Port", "COM26"));
    ASSERT_TRUE(m_adapters.Add("7", kDesc, "COM5"));
    ASSERT_TRUE(m_adapters.AddRaw("8", nullptr, "COM28", 6, REG_SZ));  // no description
    ASSERT_TRUE(m_adapters.AddRaw("9", kDesc.c_str(), nullptr, 0, REG_SZ));  // no PortName
    ASSERT_TRUE(rig::AddDevice("A", "{4d36e96d-e325-11ce-bfc1-08002be10318}", kDesc, "COM29"));
    Names names;
    EXPECT_EQ(List(&names), 1);
    EXPECT_EQ(names, Names({"COM5"}));
    rig::RemoveAdapter("A");
}

// A PortName of no bytes names the empty string: it is listed (and fails
// to open later, see the connection tests), in its place among the others.
TEST_F(EnumerateTest, APortNameOfNoBytesIsListedAsTheEmptyName)
{
    ASSERT_TRUE(m_adapters.AddRaw("1", kDesc.c_str(), "", 0, REG_SZ));
    Names names;
    EXPECT_EQ(List(&names), 1);
    EXPECT_EQ(names, Names({""}));

    ASSERT_TRUE(m_adapters.Add("0", kDesc, "COM5"));
    ASSERT_TRUE(m_adapters.Add("2", kDesc, "COM6"));
    EXPECT_EQ(List(&names), 1);
    EXPECT_EQ(names, Names({"COM5", "", "COM6"}));
}

TEST_F(EnumerateTest, NoMatchingAdapterEmptiesTheList)
{
    Names names;
    EXPECT_EQ(List(&names), 0);
    EXPECT_EQ(names, Names());

    ASSERT_TRUE(m_adapters.Add("1", "Communications Port", "COM1"));
    EXPECT_EQ(List(&names), 0);
    EXPECT_EQ(names, Names());
}

TEST_F(EnumerateTest, AnUnpluggedAdapterIsNoLongerListed)
{
    ASSERT_TRUE(m_adapters.Add("1", kDesc, "COM5"));
    ASSERT_TRUE(m_adapters.Add("2", kDesc, "COM6"));
    ASSERT_TRUE(m_adapters.Remove("1"));
    Names names;
    EXPECT_EQ(List(&names), 1);
    EXPECT_EQ(names, Names({"COM6"}));
}

// Windows hands back a REG_SZ that exactly fills the caller's buffer without
// adding a NUL; Wine instead asks for one byte more, which would hide the
// library's own guard. This stand-in for RegQueryValueExA, in this
// program's import table, serves the PortName made of 260 'F's (stored
// without a NUL) the way Windows does, and records how much room the
// library claimed for it.
const std::string kFullName(260, 'F');
decltype(&::RegQueryValueExA) g_regQueryValueExA;
DWORD g_largestRoomClaimed = 0;

LSTATUS WINAPI WindowsLikeRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                           LPBYTE data, LPDWORD size)
{
    BYTE real[1024];
    DWORD realSize = sizeof real;
    DWORD realType = 0;
    const bool full = name != nullptr && std::string(name) == "PortName" &&
                      g_regQueryValueExA(key, name, reserved, &realType, real, &realSize) ==
                          ERROR_SUCCESS &&
                      realSize >= 260 && std::string(reinterpret_cast<char*>(real), 260) == kFullName;
    if (!full)
        return g_regQueryValueExA(key, name, reserved, type, data, size);
    if (size != nullptr && *size > g_largestRoomClaimed)
        g_largestRoomClaimed = *size;
    if (type != nullptr)
        *type = REG_SZ;
    if (data == nullptr || size == nullptr || *size < 260) {
        if (size != nullptr)
            *size = 260;
        return data == nullptr ? ERROR_SUCCESS : ERROR_MORE_DATA;
    }
    std::memcpy(data, kFullName.data(), 260);
    *size = 260;
    return ERROR_SUCCESS;
}

// A PortName that does not fit the 260-byte buffer with its NUL is refused,
// and so is one that is not a string, even when its bytes would read as a
// port name; the walk goes on. One that fits exactly is listed whole.
TEST_F(EnumerateTest, PortNamesThatDoNotFitOrAreNoStringAreRefused)
{
    const std::string fits(259, 'N');  // 260 bytes with the NUL
    const std::string longer(300, 'L');
    const char asText[] = "COM";       // a REG_DWORD of these 4 bytes reads as "COM"
    const char multi[] = "COM8\0";     // REG_MULTI_SZ: "COM8", then the list's end
    ASSERT_TRUE(m_adapters.Add("1", kDesc, "COM5"));
    ASSERT_TRUE(m_adapters.AddRaw("2", kDesc.c_str(), kFullName.data(), 260, REG_SZ));
    ASSERT_TRUE(m_adapters.AddRaw("3", kDesc.c_str(), longer.c_str(), 301, REG_SZ));
    ASSERT_TRUE(m_adapters.AddRaw("4", kDesc.c_str(), longer.data(), 300, REG_SZ));
    ASSERT_TRUE(m_adapters.Add("5", kDesc, fits));
    ASSERT_TRUE(m_adapters.AddRaw("6", kDesc.c_str(), asText, sizeof asText, REG_DWORD));
    ASSERT_TRUE(m_adapters.AddRaw("7", kDesc.c_str(), "COM8", 5, REG_BINARY));
    ASSERT_TRUE(m_adapters.AddRaw("8", kDesc.c_str(), multi, sizeof multi, REG_MULTI_SZ));
    ASSERT_TRUE(m_adapters.Add("9", kDesc, "COM6"));

    dlltest::IatPatch windowsLike(::GetModuleHandleA(nullptr), "RegQueryValueExA",
                                  reinterpret_cast<void*>(WindowsLikeRegQueryValueExA));
    ASSERT_TRUE(windowsLike.Installed());
    g_regQueryValueExA = windowsLike.Original<decltype(g_regQueryValueExA)>();
    g_largestRoomClaimed = 0;
    Names names;
    EXPECT_EQ(List(&names), 1);
    EXPECT_EQ(names, Names({"COM5", fits, "COM6"}));
    EXPECT_EQ(g_largestRoomClaimed, 260u) << "room claimed for the 260-byte buffer";
}

using OpenTest = dlltest::LibraryPortTest;

// What the library hands to the comm-state calls during one OpenComPort,
// caught in this program's import table: under Wine a pty reports DTR and
// RTS control as enabled whatever was set, so only the DCB that the library
// passes to SetCommState shows those two fields.
struct CommCalls {
    int getState = 0, setState = 0, getTimeouts = 0, setTimeouts = 0;
    DCB got = {}, set = {};
    COMMTIMEOUTS setTo = {};
};
CommCalls g_comm;
decltype(&::GetCommState) g_getCommState;
decltype(&::SetCommState) g_setCommState;
decltype(&::SetCommTimeouts) g_setCommTimeouts;
decltype(&::GetCommTimeouts) g_getCommTimeouts;

BOOL WINAPI RecordGetCommState(HANDLE h, LPDCB dcb)
{
    const BOOL ok = g_getCommState(h, dcb);
    ++g_comm.getState;
    g_comm.got = *dcb;
    return ok;
}
BOOL WINAPI RecordSetCommState(HANDLE h, LPDCB dcb)
{
    ++g_comm.setState;
    g_comm.set = *dcb;
    return g_setCommState(h, dcb);
}
BOOL WINAPI RecordGetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t)
{
    ++g_comm.getTimeouts;
    return g_getCommTimeouts(h, t);
}
BOOL WINAPI RecordSetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t)
{
    ++g_comm.setTimeouts;
    g_comm.setTo = *t;
    return g_setCommTimeouts(h, t);
}

// Opens `name` with the library while recording its comm-state calls.
int OpenRecorded(const char* name)
{
    HMODULE self = ::GetModuleHandleA(nullptr);
    dlltest::IatPatch getState(self, "GetCommState", reinterpret_cast<void*>(RecordGetCommState));
    dlltest::IatPatch setState(self, "SetCommState", reinterpret_cast<void*>(RecordSetCommState));
    dlltest::IatPatch getTimeouts(self, "GetCommTimeouts",
                                  reinterpret_cast<void*>(RecordGetCommTimeouts));
    dlltest::IatPatch setTimeouts(self, "SetCommTimeouts",
                                  reinterpret_cast<void*>(RecordSetCommTimeouts));
    if (!getState.Installed() || !setState.Installed() || !getTimeouts.Installed() ||
        !setTimeouts.Installed()) {
        ADD_FAILURE() << "comm-state imports not found";
        return 0;
    }
    g_getCommState = getState.Original<decltype(g_getCommState)>();
    g_setCommState = setState.Original<decltype(g_setCommState)>();
    g_getCommTimeouts = getTimeouts.Original<decltype(g_getCommTimeouts)>();
    g_setCommTimeouts = setTimeouts.Original<decltype(g_setCommTimeouts)>();
    g_comm = CommCalls();
    return OpenComPort(CString(name));
}

// Byte-wise comparison of two DCBs with the seven fields that the library
// sets masked out.
bool SameDcbApartFromTheTable(const DCB& a, const DCB& b, std::string* diff)
{
    DCB x = a, y = b;
    for (DCB* d : {&x, &y}) {
        d->BaudRate = 0;
        d->ByteSize = 0;
        d->Parity = 0;
        d->StopBits = 0;
        d->fParity = 0;
        d->fDtrControl = 0;
        d->fRtsControl = 0;
    }
    const auto* px = reinterpret_cast<const unsigned char*>(&x);
    const auto* py = reinterpret_cast<const unsigned char*>(&y);
    for (size_t i = 0; i < sizeof(DCB); ++i)
        if (px[i] != py[i]) {
            *diff = "DCB byte " + std::to_string(i) + ": " + std::to_string(px[i]) + " vs " +
                    std::to_string(py[i]);
            return false;
        }
    return true;
}

TEST_F(OpenTest, APtyPortOpensWithTheBoardsSettingsAndTimeouts)
{
    // Leave the driver with settings unlike the board's, so that every
    // field the library must write shows.
    {
        HANDLE h = dlltest::OpenExclusive(rig::kCom5.libraryPath);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DCB odd = {};
        odd.DCBlength = sizeof odd;
        ASSERT_TRUE(::GetCommState(h, &odd));
        odd.BaudRate = 9600;
        odd.ByteSize = 7;
        odd.Parity = EVENPARITY;
        odd.StopBits = TWOSTOPBITS;
        odd.fParity = TRUE;
        ASSERT_TRUE(::SetCommState(h, &odd));
        COMMTIMEOUTS oddTimeouts = {7, 7, 7, 7, 7};
        ASSERT_TRUE(::SetCommTimeouts(h, &oddTimeouts));
        ::CloseHandle(h);
    }

    ASSERT_EQ(OpenRecorded("COM5"), 1);
    ASSERT_NE(g_hComPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(g_comm.getState, 1);
    EXPECT_EQ(g_comm.getTimeouts, 1);
    ASSERT_EQ(g_comm.setState, 1);
    ASSERT_EQ(g_comm.setTimeouts, 1);

    // What the library wrote: the table's fields, the rest as the driver had them.
    const DCB& set = g_comm.set;
    EXPECT_EQ(g_comm.got.BaudRate, 9600u) << "the driver's own settings were read first";
    EXPECT_EQ(set.DCBlength, sizeof(DCB));
    EXPECT_EQ(set.BaudRate, 115200u);
    EXPECT_EQ(set.ByteSize, 8);
    EXPECT_EQ(set.Parity, NOPARITY);
    EXPECT_EQ(set.StopBits, ONESTOPBIT);
    EXPECT_EQ(set.fParity, 0u);
    EXPECT_EQ(set.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(set.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    std::string diff;
    EXPECT_TRUE(SameDcbApartFromTheTable(g_comm.got, set, &diff)) << diff;

    const COMMTIMEOUTS& to = g_comm.setTo;
    EXPECT_EQ(to.ReadIntervalTimeout, 500u);
    EXPECT_EQ(to.ReadTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(to.ReadTotalTimeoutConstant, 500u);
    EXPECT_EQ(to.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(to.WriteTotalTimeoutConstant, 1500u);

    // And the port took them.
    DCB now = {};
    now.DCBlength = sizeof now;
    ASSERT_TRUE(::GetCommState(g_hComPort, &now));
    EXPECT_EQ(now.BaudRate, 115200u);
    EXPECT_EQ(now.ByteSize, 8);
    EXPECT_EQ(now.Parity, NOPARITY);
    EXPECT_EQ(now.StopBits, ONESTOPBIT);
    EXPECT_EQ(now.fParity, 0u);
    COMMTIMEOUTS t = {};
    ASSERT_TRUE(::GetCommTimeouts(g_hComPort, &t));
    EXPECT_EQ(t.ReadIntervalTimeout, 500u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 500u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 1500u);
}

TEST_F(OpenTest, BytesWaitingBeforeTheOpenArePurged)
{
    {
        // The far end writes while the library's side is closed.
        HANDLE probe = dlltest::OpenExclusive(rig::kCom5.libraryPath);
        ASSERT_NE(probe, INVALID_HANDLE_VALUE);
        dlltest::RawEnd peer(rig::kCom5.simulatorPath);
        ASSERT_TRUE(peer.IsOpen());
        ASSERT_TRUE(peer.Write({0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2}));
        COMSTAT st = {};
        DWORD errors = 0;
        for (int i = 0; i < 200 && st.cbInQue == 0; ++i) {
            ::Sleep(5);
            ::ClearCommError(probe, &errors, &st);
        }
        ASSERT_GT(st.cbInQue, 0u);
        ::CloseHandle(probe);
    }
    ASSERT_EQ(OpenComPort(CString("COM5")), 1);
    EXPECT_EQ(HasPendingInput(), 0);
}

TEST_F(OpenTest, ANameThatOpensOnlyInItsDeviceFormOpensOnTheSecondTry)
{
    // Plain "COM12" does not open, so this checks that the fallback is real.
    ASSERT_EQ(dlltest::OpenExclusive(rig::kCom12.libraryName), INVALID_HANDLE_VALUE);
    ASSERT_EQ(OpenComPort(CString("COM12")), 1);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(g_hComPort, &dcb));
    EXPECT_EQ(dcb.BaudRate, 115200u);
}

// Every failing name leaves no port open, and the port that was open before
// has been closed.
TEST_F(OpenTest, AFailingNameLeavesNoPortAndClosesThePreviousOne)
{
    const std::string tooLong(256, 'C');  // its "\\.\" form does not fit 260 bytes
    const std::string longest(255, 'C');  // fits, but no such port
    struct Case {
        const char* what;
        std::string name;
    } const cases[] = {
        {"unmapped port", rig::kUnmappedPort},
        {"empty name", ""},
        {"too long for the device form", tooLong},
        {"longest that fits", longest},
        {"not a serial port: settings cannot be read", "NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(OpenComPort(CString("COM5")), 1);
        dlltest::HandleWatch previous(g_hComPort);
        ASSERT_TRUE(previous.Valid());
        ASSERT_TRUE(previous.StillOpen());
        EXPECT_EQ(OpenComPort(CString(c.name.c_str())), -1);
        EXPECT_EQ(g_hComPort, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(previous.StillOpen());
    }
}

TEST_F(OpenTest, OpeningAnotherPortClosesTheFirst)
{
    ASSERT_EQ(OpenComPort(CString("COM5")), 1);
    dlltest::HandleWatch first(g_hComPort);
    ASSERT_TRUE(first.StillOpen());
    ASSERT_EQ(OpenComPort(CString("COM6")), 1);
    EXPECT_FALSE(first.StillOpen());
    EXPECT_NE(g_hComPort, INVALID_HANDLE_VALUE);
}

TEST_F(OpenTest, PendingInputTellsNoPortEmptyAndWaiting)
{
    EXPECT_EQ(HasPendingInput(), -1);
    ASSERT_EQ(OpenComPort(CString("COM5")), 1);
    EXPECT_EQ(HasPendingInput(), 0);

    dlltest::RawEnd peer(rig::kCom5.simulatorPath);
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(peer.Write({0x42}));
    int pending = 0;
    for (int i = 0; i < 400 && pending != 1; ++i) {
        ::Sleep(5);
        pending = HasPendingInput();
    }
    EXPECT_EQ(pending, 1);

    char b = 0;
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(g_hComPort, &b, 1, &got, nullptr));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(b, '\x42');
    EXPECT_EQ(HasPendingInput(), 0);
}

}  // namespace
