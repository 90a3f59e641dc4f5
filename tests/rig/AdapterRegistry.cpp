/*
 * Writes and removes test device entries under the test bus key in HKLM, one key per instance
 * name. Each add goes through WriteEntry. WriteEntry deletes any earlier key, creates the instance
 * key with ClassGUID and an optional DeviceDesc, then adds a "Device Parameters" subkey with an
 * optional PortName. If any step fails, it deletes the whole key again. Removal deletes one
 * instance tree or the whole bus key, and a key that is already absent counts as success.
 * AdapterScope records the names it added and removes those on RemoveAll or when it is destroyed.
 */
#include "AdapterRegistry.h"

#include <algorithm>

namespace rig {
namespace {

const char kDeviceKey[] = "PL2303";

// Gives a path relative to HKLM: instance "1" yields kTestBusKey + "\PL2303\1".
std::string InstanceKey(const std::string& instance) {
    return std::string(kTestBusKey) + "\\" + kDeviceKey + "\\" + instance;
}

// The size counts the terminating NUL, so "COM5" is stored as 5 bytes.
bool SetString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool WriteEntry(const std::string& instance, const std::string& classGuid, const char* description,
                const void* portNameBytes, DWORD size, DWORD type) {
    // An empty name would leave the path ending at the device key, and a backslash would reach a
    // deeper key, so both are refused before anything is written.
    if (instance.empty() || instance.find('\\') != std::string::npos) return false;
    const std::string path = InstanceKey(instance);
    // Start from a clean key so that values of an earlier entry do not stay.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = SetString(key, "ClassGUID", classGuid);
    // Each write runs only if every earlier one succeeded; a null description skips DeviceDesc
    // without failing.
    if (ok && description) ok = SetString(key, "DeviceDesc", description);
    HKEY params = nullptr;
    if (ok)
        ok = RegCreateKeyExA(key, "Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &params, nullptr) == ERROR_SUCCESS;
    // The caller's type and byte count are passed through unchecked, so malformed values are
    // stored exactly as given.
    if (ok && portNameBytes)
        ok = RegSetValueExA(params, "PortName", 0, type, static_cast<const BYTE*>(portNameBytes),
                            size) == ERROR_SUCCESS;
    // params is still null when its creation was skipped or failed, so only an opened handle is
    // closed.
    if (params) RegCloseKey(params);
    RegCloseKey(key);
    // A false return leaves no partial entry behind.
    if (!ok) RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    return ok;
}

// A missing key counts as removed, so removing twice still returns true.
bool KeyGone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

}  // namespace

bool AddAdapter(const std::string& instance, const std::string& description,
                const std::string& portName) {
    return WriteEntry(instance, kPortsClassGuid, description.c_str(), portName.c_str(),
                      static_cast<DWORD>(portName.size() + 1), REG_SZ);
}

bool AddAdapterRaw(const std::string& instance, const char* description,
                   const void* portNameBytes, DWORD size, DWORD type) {
    return WriteEntry(instance, kPortsClassGuid, description, portNameBytes, size, type);
}

bool AddDevice(const std::string& instance, const std::string& classGuid,
               const std::string& description, const std::string& portName) {
    return WriteEntry(instance, classGuid, description.c_str(), portName.c_str(),
                      static_cast<DWORD>(portName.size() + 1), REG_SZ);
}

bool RemoveAdapter(const std::string& instance) {
    // An empty name is refused rather than forming a path that ends at the device key.
    if (instance.empty()) return false;
    return KeyGone(RegDeleteTreeA(HKEY_LOCAL_MACHINE, InstanceKey(instance).c_str()));
}

bool RemoveAllAdapters() { return KeyGone(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestBusKey)); }

AdapterScope::~AdapterScope() { RemoveAll(); }

bool AdapterScope::Add(const std::string& instance, const std::string& description,
                       const std::string& portName) {
    // A name is recorded only once its entry exists, so the scope removes nothing it failed to
    // add.
    if (!AddAdapter(instance, description, portName)) return false;
    m_instances.push_back(instance);
    return true;
}

bool AdapterScope::AddRaw(const std::string& instance, const char* description,
                          const void* portNameBytes, DWORD size, DWORD type) {
    if (!AddAdapterRaw(instance, description, portNameBytes, size, type)) return false;
    m_instances.push_back(instance);
    return true;
}

bool AdapterScope::Remove(const std::string& instance) {
    // All recorded copies of the name are dropped, so RemoveAll does not remove it a second time.
    m_instances.erase(std::remove(m_instances.begin(), m_instances.end(), instance),
                      m_instances.end());
    return RemoveAdapter(instance);
}

void AdapterScope::RemoveAll() {
    // Individual results are ignored, and the list is cleared either way.
    for (const std::string& instance : m_instances) RemoveAdapter(instance);
    m_instances.clear();
}

}  // namespace rig
