// A module's import of one function, found in its import table, so a test
// can put a recorder in its place (and put the original back).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace wintest {

// The import address table slot through which `module` calls `function`
// of `dll` (matched without regard to case); nullptr when it imports no
// such function by name.
inline ULONG_PTR *ImportSlot(HMODULE module, const char *dll, const char *function) {
    auto *base = reinterpret_cast<unsigned char *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto *entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (_stricmp(reinterpret_cast<const char *>(base + entry->Name), dll) != 0) continue;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) == 0)
                return reinterpret_cast<ULONG_PTR *>(&slots->u1.Function);
        }
    }
    return nullptr;
}

// Puts `with` into `slot` and returns what it held.
inline ULONG_PTR ReplaceImport(ULONG_PTR *slot, ULONG_PTR with) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    const ULONG_PTR previous = *slot;
    *slot = with;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

}  // namespace wintest
