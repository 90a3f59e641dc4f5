// IatPatch.h - replaces one imported function in a module's import address
// table for one scope. Lets a test see the arguments that the library hands
// to Windows (what it writes, which handles it closes) where the driver's
// read-back under Wine would not show them, without any change to the
// library or its exports.
#pragma once

#include <windows.h>

#include <cstring>
#include <vector>

namespace dlltest {

class IatPatch {
public:
    // Patches every import of `function` (by name, from any DLL) in `module`.
    IatPatch(HMODULE module, const char* function, void* replacement)
    {
        auto* base = reinterpret_cast<BYTE*>(module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (dir.VirtualAddress == 0)
            return;
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
             d->Name != 0; ++d) {
            if (d->OriginalFirstThunk == 0)
                continue;  // no name table left to match against
            auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
                    continue;
                void** slot = reinterpret_cast<void**>(&slots->u1.Function);
                m_slots.push_back({slot, *slot});
                Write(slot, replacement);
            }
        }
    }
    ~IatPatch()
    {
        for (const Entry& e : m_slots)
            Write(e.slot, e.original);
    }
    IatPatch(const IatPatch&) = delete;
    IatPatch& operator=(const IatPatch&) = delete;

    bool Installed() const { return !m_slots.empty(); }
    // Forgets the patched slots without restoring them: for a module that
    // is about to be unloaded, whose table is gone afterwards.
    void Abandon() { m_slots.clear(); }
    // The function that the table held before, to forward to.
    template <class F>
    F Original() const
    {
        return m_slots.empty() ? nullptr : reinterpret_cast<F>(m_slots.front().original);
    }

private:
    struct Entry {
        void** slot;
        void* original;
    };

    static void Write(void** slot, void* value)
    {
        DWORD old = 0;
        ::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
        *slot = value;
        ::VirtualProtect(slot, sizeof(void*), old, &old);
    }

    std::vector<Entry> m_slots;
};

}  // namespace dlltest
