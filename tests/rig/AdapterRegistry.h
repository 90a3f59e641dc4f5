// AdapterRegistry.h - adapter device entries in the rig prefix's registry,
// made and removed by the tests themselves.
//
// An entry is the key HKLM\System\CurrentControlSet\Enum\QVLRIG\PL2303\<instance>
// with REG_SZ "ClassGUID" = the Ports class, REG_SZ "DeviceDesc" and the
// subkey "Device Parameters" holding "PortName". Wine's SetupAPI lists every
// such key as a present device of the Ports class; removing the key unplugs
// the adapter. Both take effect at once, also for a device list made later
// in the same process.
//
// Enumeration order (Wine 8 SetupAPI, SetupDiGetClassDevs without an
// enumerator): it walks the Enum keys bus by bus, device by device, instance
// by instance, in the order of RegEnumKeyEx, which Wine keeps sorted by name,
// case-insensitively. So our adapters come in ascending order of their
// instance names ("A1" before "B0", "0010" before "002"), after the devices
// of buses that sort before "QVLRIG" and whatever the order of creation.
// Name instances "1", "2", ... (one character) or zero-padded to get a
// chosen order.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace rig {

// The description that the Prolific driver gives the adapter's port.
constexpr const char* kProlificDescription = "Prolific USB-to-Serial Comm Port";
// The Ports device class.
constexpr const char* kPortsClassGuid = "{4d36e978-e325-11ce-bfc1-08002be10318}";
// The bus key under Enum that holds every entry these functions make.
constexpr const char* kTestBusKey = "System\\CurrentControlSet\\Enum\\QVLRIG";

// Adds (or replaces) the adapter entry `instance` with the given description
// and REG_SZ PortName. true on success.
bool AddAdapter(const std::string& instance, const std::string& description,
                const std::string& portName);

// As AddAdapter, with the PortName value written as `size` raw bytes of
// registry type `type` (e.g. REG_SZ without its NUL, or 300 bytes long).
// A null `description` leaves out DeviceDesc; a null `portNameBytes` leaves
// out PortName (the "Device Parameters" key is still made).
bool AddAdapterRaw(const std::string& instance, const char* description,
                   const void* portNameBytes, DWORD size, DWORD type);

// As AddAdapter with another ClassGUID, e.g. to make a device that is not a
// serial port.
bool AddDevice(const std::string& instance, const std::string& classGuid,
               const std::string& description, const std::string& portName);

// Removes the entry `instance`; true when it is gone (also if it never was).
bool RemoveAdapter(const std::string& instance);

// Removes every entry under the test bus key; true when none is left.
bool RemoveAllAdapters();

// Removes, when it ends, every entry that was added through it.
class AdapterScope {
public:
    AdapterScope() = default;
    ~AdapterScope();
    AdapterScope(const AdapterScope&) = delete;
    AdapterScope& operator=(const AdapterScope&) = delete;

    bool Add(const std::string& instance, const std::string& description,
             const std::string& portName);
    bool AddRaw(const std::string& instance, const char* description,
                const void* portNameBytes, DWORD size, DWORD type);
    // Removes one entry now (an adapter that is unplugged mid-test).
    bool Remove(const std::string& instance);
    void RemoveAll();

private:
    std::vector<std::string> m_instances;
};

}  // namespace rig
