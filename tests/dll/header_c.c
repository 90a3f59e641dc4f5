/* The public header as a C program sees it: every export's address taken
 * through its declared type, and a few calls that need no board. Linking
 * this against the import library shows that the DLL exports the plain,
 * undecorated C names; the loaded DLL's export table shows that it exports
 * these 31 and nothing else. */
#include "Quorvel.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef int (*Getter)(int*);
typedef int (*Setter)(int);
typedef int (*Action)(void);

/* Each list gives both the typed addresses and the names, so they stay in step. */
#define GETTERS(X)                                                                        \
    X(GetMCUVersion) X(GetHWVersion) X(GetDTPVersion) X(GetBLVersion) X(GetSupplyVoltage) \
    X(GetBacklightMode) X(GetPanelBrightness) X(GetAudioVolume) X(GetControlMode)         \
    X(GetVideoInputSource) X(GetMuteState) X(GetBacklightState) X(GetBacklightOffset)     \
    X(GetPositionX) X(GetPositionY)
#define SETTERS(X)                                                                   \
    X(SetBacklightMode) X(SetPanelBrightness) X(SetAudioVolume) X(SetControlMode)    \
    X(SetVideoInputSource) X(SetMuteState) X(SetBacklightState) X(SetBacklightOffset) \
    X(SetPositionX) X(SetPositionY)
#define TRIGGERS(X) X(SetLoadDefault) X(SetFlashUpdate)
#define CONNECTION(X) X(Connect) X(Connect_org) X(Disconnect)
#define ADDRESS(f) QVL_##f,
#define NAME(f) "QVL_" #f,

static const Getter kGetters[] = {GETTERS(ADDRESS)};
static const Setter kSetters[] = {SETTERS(ADDRESS)};
static const Action kTriggers[] = {TRIGGERS(ADDRESS)};
static const struct {
    Action connect, connectOrg, disconnect;
} kConnection = {CONNECTION(ADDRESS)};
static void (*const kVersion)(int*, int*) = QVL_Get_DLL_Version;

static const char* const kGetterNames[] = {GETTERS(NAME)};
static const char* const kSetterNames[] = {SETTERS(NAME)};
static const char* const kTriggerNames[] = {TRIGGERS(NAME)};
static const char* const kConnectionNames[] = {CONNECTION(NAME)};
static const char kVersionName[] = "QVL_Get_DLL_Version";

#define COUNT(a) (sizeof a / sizeof a[0])

static int failures = 0;

static void Check(int ok, const char* what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

/* Wine still starts a program whose import the DLL lacks (it binds a stub
 * that fails when called), so a missing export is reported here. */
static void CheckResolves(HMODULE dll, const char* name)
{
    if (GetProcAddress(dll, name) == NULL) {
        printf("FAILED: Quorvel.dll does not export %s\n", name);
        ++failures;
    }
}

static int InList(const char* name, const char* const* list, size_t count)
{
    size_t i;
    for (i = 0; i < count; ++i)
        if (strcmp(name, list[i]) == 0)
            return 1;
    return 0;
}

static int Declared(const char* name)
{
    return InList(name, kGetterNames, COUNT(kGetterNames)) ||
           InList(name, kSetterNames, COUNT(kSetterNames)) ||
           InList(name, kTriggerNames, COUNT(kTriggerNames)) ||
           InList(name, kConnectionNames, COUNT(kConnectionNames)) || strcmp(name, kVersionName) == 0;
}

/* Every declared name resolves and every exported name is declared, so with
 * 31 names in the table the DLL exports exactly the header's 31 functions. */
static void CheckExportTable(void)
{
    const HMODULE dll = GetModuleHandleA("Quorvel.dll");
    const BYTE* base = (const BYTE*)dll;
    const IMAGE_NT_HEADERS* nt;
    const IMAGE_DATA_DIRECTORY* dir;
    const IMAGE_EXPORT_DIRECTORY* exports;
    const DWORD* names;
    DWORD i;

    if (dll == NULL) {
        Check(0, "Quorvel.dll is loaded");
        return;
    }
    for (i = 0; i < COUNT(kGetterNames); ++i)
        CheckResolves(dll, kGetterNames[i]);
    for (i = 0; i < COUNT(kSetterNames); ++i)
        CheckResolves(dll, kSetterNames[i]);
    for (i = 0; i < COUNT(kTriggerNames); ++i)
        CheckResolves(dll, kTriggerNames[i]);
    for (i = 0; i < COUNT(kConnectionNames); ++i)
        CheckResolves(dll, kConnectionNames[i]);
    CheckResolves(dll, kVersionName);

    nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir->VirtualAddress == 0) {
        Check(0, "Quorvel.dll has an export table");
        return;
    }
    exports = (const IMAGE_EXPORT_DIRECTORY*)(base + dir->VirtualAddress);
    names = (const DWORD*)(base + exports->AddressOfNames);
    if (exports->NumberOfNames != 31 || exports->NumberOfFunctions != 31) {
        printf("FAILED: Quorvel.dll exports %lu functions, %lu by name; expected 31 and 31\n",
               (unsigned long)exports->NumberOfFunctions, (unsigned long)exports->NumberOfNames);
        ++failures;
    }
    for (i = 0; i < exports->NumberOfNames; ++i) {
        const char* name = (const char*)(base + names[i]);
        if (!Declared(name)) {
            printf("FAILED: Quorvel.dll exports %s, which the header does not declare\n", name);
            ++failures;
        }
    }
}

int main(void)
{
    int major = -1, minor = -1, value = -7;
    size_t i;

    CheckExportTable();
    kVersion(&major, &minor);
    Check(major == 1 && minor == 4, "version 1.4");
    /* Nothing is connected: every request reports that no port is open. */
    for (i = 0; i < COUNT(kGetters); ++i)
        Check(kGetters[i](&value) == QVL_ERR_NO_PORT && value == -7, "getter without a port");
    for (i = 0; i < COUNT(kSetters); ++i)
        Check(kSetters[i](1) == QVL_ERR_NO_PORT, "setter without a port");
    for (i = 0; i < COUNT(kTriggers); ++i)
        Check(kTriggers[i]() == QVL_ERR_NO_PORT, "load default or flash update without a port");
    Check(kConnection.disconnect() == QVL_ERR_NO_PORT, "disconnect when never connected");

    printf("%s\n", failures == 0 ? "header_c: all checks passed" : "header_c: checks failed");
    fflush(stdout);
    return failures == 0 ? 0 : 1;
}
