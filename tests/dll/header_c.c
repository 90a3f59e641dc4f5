/* The public header as a C program sees it: every export's address taken
 * through its declared type, and a few calls that need no board. Linking
 * this against the import library shows that the DLL exports the plain,
 * undecorated C names. */
#include "Quorvel.h"

#include <stdio.h>

typedef int (*Getter)(int*);
typedef int (*Setter)(int);
typedef int (*Action)(void);

static const Getter kGetters[] = {
    QVL_GetMCUVersion, QVL_GetHWVersion, QVL_GetDTPVersion, QVL_GetBLVersion,
    QVL_GetSupplyVoltage, QVL_GetBacklightMode, QVL_GetPanelBrightness, QVL_GetAudioVolume,
    QVL_GetControlMode, QVL_GetVideoInputSource, QVL_GetMuteState, QVL_GetBacklightState,
    QVL_GetBacklightOffset, QVL_GetPositionX, QVL_GetPositionY};
static const Setter kSetters[] = {
    QVL_SetBacklightMode, QVL_SetPanelBrightness, QVL_SetAudioVolume, QVL_SetControlMode,
    QVL_SetVideoInputSource, QVL_SetMuteState, QVL_SetBacklightState, QVL_SetBacklightOffset,
    QVL_SetPositionX, QVL_SetPositionY};
static const Action kActions[] = {QVL_SetLoadDefault, QVL_SetFlashUpdate, QVL_Connect,
                                  QVL_Connect_org, QVL_Disconnect};
static void (*const kVersion)(int*, int*) = QVL_Get_DLL_Version;

static int failures = 0;

static void Check(int ok, const char* what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    int major = -1, minor = -1, value = -7;
    size_t i;

    Check(sizeof kGetters / sizeof kGetters[0] + sizeof kSetters / sizeof kSetters[0] +
                  sizeof kActions / sizeof kActions[0] + 1 ==
              31,
          "31 exports");
    kVersion(&major, &minor);
    Check(major == 1 && minor == 4, "version 1.4");
    /* Nothing is connected: every request reports that no port is open. */
    for (i = 0; i < sizeof kGetters / sizeof kGetters[0]; ++i)
        Check(kGetters[i](&value) == QVL_ERR_NO_PORT && value == -7, "getter without a port");
    for (i = 0; i < sizeof kSetters / sizeof kSetters[0]; ++i)
        Check(kSetters[i](1) == QVL_ERR_NO_PORT, "setter without a port");
    Check(QVL_SetLoadDefault() == QVL_ERR_NO_PORT, "load default without a port");
    Check(QVL_Disconnect() == QVL_ERR_NO_PORT, "disconnect when never connected");

    printf("%s\n", failures == 0 ? "header_c: all checks passed" : "header_c: checks failed");
    fflush(stdout);
    return failures == 0 ? 0 : 1;
}
