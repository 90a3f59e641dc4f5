// Checks that the rig gives the tests what they rely on: the COM port pairs,
// adapter entries that SetupAPI sees and stops seeing, and a pair that a
// test can kill and restore.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "AdapterRegistry.h"
#include "RigControl.h"
#include "RigPorts.h"

namespace {

// One Ports device as the enumeration saw it.
struct ListedPort {
    std::string description;
    std::string portName;
};

// Lists the Ports class the way the library does.
std::vector<ListedPort> ListPorts() {
    std::vector<ListedPort> result;
    GUID guid;
    DWORD count = 0;
    // Resolves the class name to its GUID; if it does not resolve, the result is an empty list.
    if (!SetupDiClassGuidsFromNameA("PORTS", &guid, 1, &count) || count == 0) return result;
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
    if (set == INVALID_HANDLE_VALUE) return result;
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof(info);
    // SetupDiEnumDeviceInfo fails past the last device, which ends the loop.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        char desc[260] = {};
        // A device whose description is missing or does not fit in 260 bytes is skipped.
        if (!SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_DEVICEDESC, nullptr,
                                               reinterpret_cast<BYTE*>(desc), sizeof(desc),
                                               nullptr))
            continue;
        // DIREG_DEV opens the device's "Device Parameters" key, where WriteEntry puts PortName.
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        char name[260] = {};
        DWORD size = sizeof(name);
        // A PortName longer than the 260-byte buffer, or an absent one, gives a non-success status
        // and the device is skipped.
        LSTATUS status = RegQueryValueExA(key, "PortName", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(name), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) continue;
        // strnlen stops at the returned byte count, so a REG_SZ stored without its NUL, such as
        // the 4 bytes "COM5", still yields "COM5".
        result.push_back({desc, std::string(name, strnlen(name, size))});
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

// Keeps enumeration order, so tests can compare against ordered vectors.
std::vector<std::string> ProlificPorts() {
    std::vector<std::string> names;
    for (const ListedPort& l : ListPorts())
        if (l.description == rig::kProlificDescription) names.push_back(l.portName);
    return names;
}

// Opens the port exclusively with share mode 0 and sets 115200 baud, 8 data bits, no parity and 1
// stop bit. Only CreateFileA's result decides what is returned.
HANDLE OpenPort(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    GetCommState(h, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(h, &dcb);
    COMMTIMEOUTS t = {};
    // A read returns after 50 ms of quiet between bytes or 300 ms in total, so a silent port
    // yields 0 bytes instead of blocking.
    t.ReadIntervalTimeout = 50;
    t.ReadTotalTimeoutConstant = 300;
    t.WriteTotalTimeoutConstant = 1000;
    SetCommTimeouts(h, &t);
    // Drops bytes left over from earlier use so they cannot spoil a comparison.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return h;
}

std::string ReadUpTo(HANDLE h, size_t n) {
    std::string got;
    // At most 10 reads of up to 64 bytes each, never more than is still wanted. A short read loops
    // again, and with the 300 ms timeout missing bytes are waited for about 3 s in all.
    for (int tries = 0; got.size() < n && tries < 10; ++tries) {
        char buf[64];
        DWORD read = 0;
        if (!ReadFile(h, buf, static_cast<DWORD>(std::min(sizeof(buf), n - got.size())), &read,
                      nullptr))
            break;
        got.append(buf, read);
    }
    return got;
}

// One message each way over a pair; "" when it worked, else what failed.
std::string RoundTrip(const char* a, const char* b) {
    HANDLE ha = OpenPort(a);
    if (ha == INVALID_HANDLE_VALUE) return std::string("cannot open ") + a;
    HANDLE hb = OpenPort(b);
    // The first handle is closed before returning, since the caller gets no handle back.
    if (hb == INVALID_HANDLE_VALUE) {
        CloseHandle(ha);
        return std::string("cannot open ") + b;
    }
    std::string error;
    const std::string there = "\xF1\x11\x13ping\xF2", back = "pong\x00\xFF";
    DWORD written = 0;
    WriteFile(ha, there.data(), static_cast<DWORD>(there.size()), &written, nullptr);
    // Each side reads exactly as many bytes as the other wrote and compares them byte for byte.
    if (ReadUpTo(hb, there.size()) != there) error = std::string(a) + " -> " + b + " lost bytes";
    WriteFile(hb, back.data(), static_cast<DWORD>(back.size()), &written, nullptr);
    // The second check is skipped once the first failed, so the message names the first loss only.
    if (error.empty() && ReadUpTo(ha, back.size()) != back)
        error = std::string(b) + " -> " + a + " lost bytes";
    CloseHandle(ha);
    CloseHandle(hb);
    return error;
}

TEST(RigPorts, EveryPairCarriesBytesBothWays) {
    for (const rig::PortPair& p : rig::kPairs) {
        SCOPED_TRACE(p.libraryName);
        EXPECT_EQ("", RoundTrip(p.libraryPath, p.simulatorPath));
    }
}

// Plain "COM12" must fail while its "\\.\" form opens; COM7 fails in both forms because no pair
// maps it.
TEST(RigPorts, NamesBelowTenOpenPlainAndTwelveOnlyInDeviceForm) {
    struct Case {
        const char* name;
        bool opens;
    } cases[] = {{"COM5", true}, {"COM6", true}, {"COM9", true}, {"COM12", false},
                 {"\\\\.\\COM12", true}, {rig::kUnmappedPort, false}, {"\\\\.\\COM7", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = OpenPort(c.name);
        EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
}

class AdapterRegistryTest : public ::testing::Test {
protected:
    // Each test starts with an empty bus key, and TearDown empties it again even after a failed
    // assertion.
    void SetUp() override { ASSERT_TRUE(rig::RemoveAllAdapters()); }
    void TearDown() override { rig::RemoveAllAdapters(); }
};

// True when any listed Ports device has exactly this description.
bool Listed(const std::string& description) {
    for (const ListedPort& l : ListPorts())
        if (l.description == description) return true;
    return false;
}

// Within one process: a device list made after each change sees it.
TEST_F(AdapterRegistryTest, AddedEntriesAreListedAndGoneAfterRemoval) {
    // A non-empty list here means entries from outside this test are present.
    ASSERT_TRUE(ProlificPorts().empty());
    ASSERT_TRUE(rig::AddAdapter("1", rig::kProlificDescription, "COM5"));
    EXPECT_EQ(std::vector<std::string>{"COM5"}, ProlificPorts());
    ASSERT_TRUE(rig::AddAdapter("2", "Other Serial Port", "COM6"));
    EXPECT_TRUE(Listed("Other Serial Port"));
    ASSERT_TRUE(rig::RemoveAdapter("1"));
    EXPECT_TRUE(ProlificPorts().empty());
    EXPECT_TRUE(Listed("Other Serial Port"));
    ASSERT_TRUE(rig::RemoveAllAdapters());
    EXPECT_FALSE(Listed("Other Serial Port"));
    // Removing a name that was never added still reports success.
    EXPECT_TRUE(rig::RemoveAdapter("never-added"));
}

TEST_F(AdapterRegistryTest, EnumerationFollowsInstanceNamesNotCreationOrder) {
    ASSERT_TRUE(rig::AddAdapter("B", rig::kProlificDescription, "COM6"));
    ASSERT_TRUE(rig::AddAdapter("a", rig::kProlificDescription, "COM5"));
    ASSERT_TRUE(rig::AddAdapter("C", rig::kProlificDescription, "COM12"));
    // "a" sorts between "B" and "C" because the order ignores case, giving COM5, COM6, COM12.
    EXPECT_EQ((std::vector<std::string>{"COM5", "COM6", "COM12"}), ProlificPorts());
    ASSERT_TRUE(rig::AddAdapter("0010", rig::kProlificDescription, "COM9"));
    ASSERT_TRUE(rig::AddAdapter("002", rig::kProlificDescription, "COM7"));
    // Names compare character by character, not as numbers: "0010" precedes "002" because '1' <
    // '2' at the third character, and digits precede letters.
    EXPECT_EQ((std::vector<std::string>{"COM9", "COM7", "COM5", "COM6", "COM12"}),
              ProlificPorts());
}

TEST_F(AdapterRegistryTest, DeviceOfAnotherClassIsNotAPort) {
    // The same description and PortName under another ClassGUID must not reach the Ports list.
    ASSERT_TRUE(rig::AddDevice("1", "{4d36e96d-e325-11ce-bfc1-08002be10318}",
                               rig::kProlificDescription, "COM5"));
    EXPECT_TRUE(ProlificPorts().empty());
}

TEST_F(AdapterRegistryTest, RawPortNameIsStoredAsGiven) {
    const char unterminated[4] = {'C', 'O', 'M', '5'};
    // Four bytes with no NUL; the listing still reads "COM5".
    ASSERT_TRUE(rig::AddAdapterRaw("1", rig::kProlificDescription, unterminated, 4, REG_SZ));
    std::string big(300, 'X');
    // 301 bytes: 300 characters plus the NUL.
    ASSERT_TRUE(rig::AddAdapterRaw("2", rig::kProlificDescription, big.c_str(), 301, REG_SZ));
    // Entry 3 has no DeviceDesc, and entry 4 has a "Device Parameters" key but no PortName.
    ASSERT_TRUE(rig::AddAdapterRaw("3", nullptr, "COM6", 5, REG_SZ));
    ASSERT_TRUE(rig::AddAdapterRaw("4", rig::kProlificDescription, nullptr, 0, REG_SZ));

    HKEY key;
    const std::string path = std::string(rig::kTestBusKey) + "\\PL2303\\2\\Device Parameters";
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key));
    DWORD size = 0, type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "PortName", nullptr, &type, nullptr, &size));
    // All 301 bytes were stored, even though the listing cannot read them.
    EXPECT_EQ(301u, size);
    RegCloseKey(key);
    // The library reads 260 bytes at most: the 300-byte name does not fit,
    // the one without a description or a PortName is skipped.
    EXPECT_EQ(std::vector<std::string>{"COM5"}, ProlificPorts());
}

TEST_F(AdapterRegistryTest, ScopeRemovesWhatItAdded) {
    ASSERT_TRUE(rig::AddAdapter("keep", rig::kProlificDescription, "COM9"));
    {
        rig::AdapterScope scope;
        ASSERT_TRUE(scope.Add("1", rig::kProlificDescription, "COM5"));
        ASSERT_TRUE(scope.Add("2", rig::kProlificDescription, "COM6"));
        // "keep" plus the two entries added through the scope.
        EXPECT_EQ(3u, ProlificPorts().size());
        EXPECT_TRUE(scope.Remove("1"));
        // "2" sorts before "keep", so COM6 comes first.
        EXPECT_EQ((std::vector<std::string>{"COM6", "COM9"}), ProlificPorts());
    }
    // Destroying the scope removed only "2"; "keep" was added outside the scope and stays.
    EXPECT_EQ(std::vector<std::string>{"COM9"}, ProlificPorts());
}

TEST(RigControl, KilledPairGoesSilentAndComesBackAfterRestore) {
    // Opened before the kill, to check what a handle that stays open sees during the outage.
    HANDLE lib = OpenPort(rig::kCom6.libraryPath);
    ASSERT_NE(INVALID_HANDLE_VALUE, lib);
    {
        rig::PairOutage outage(rig::kCom6.libraryName);
        ASSERT_TRUE(outage.Killed());
        DWORD written = 0;
        WriteFile(lib, "x", 1, &written, nullptr);
        char c;
        DWORD read = 0;
        // Only the byte count is checked: with the read timeouts, a silent port returns 0 bytes
        // whatever ok is.
        BOOL ok = ReadFile(lib, &c, 1, &read, nullptr);
        EXPECT_EQ(0u, read) << "ReadFile ok=" << ok;
        HANDLE again = OpenPort(rig::kCom6.libraryPath);
        EXPECT_EQ(INVALID_HANDLE_VALUE, again);
        if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
        // Restoring here clears m_killed, so the destructor's Restore does nothing.
        ASSERT_TRUE(outage.Restore());
    }
    // The old handle stays dead after the restore, so it is closed and RoundTrip opens both ends
    // afresh.
    CloseHandle(lib);
    EXPECT_EQ("", RoundTrip(rig::kCom6.libraryPath, rig::kCom6.simulatorPath));
    // Killing by the simulator side's name kills the same pair.
    ASSERT_TRUE(rig::KillPair(rig::kCom6.simulatorName));
    // A non-empty result means an open or a transfer failed while the pair was down.
    EXPECT_NE("", RoundTrip(rig::kCom6.libraryPath, rig::kCom6.simulatorPath));
    ASSERT_TRUE(rig::RestorePair(rig::kCom6.simulatorName));
    EXPECT_EQ("", RoundTrip(rig::kCom6.libraryPath, rig::kCom6.simulatorPath));
}

TEST(RigControl, UnknownPortIsRefused) {
    // Expected false because KillPair returns true only when the command exits with 0.
    EXPECT_FALSE(rig::KillPair(rig::kUnmappedPort));
}

}  // namespace
