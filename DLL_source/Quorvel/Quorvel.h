/*
 * Quorvel.h - the whole public interface of the Quorvel device library.
 *
 * One board per process. Every function has C linkage and the C calling
 * convention, throws nothing and reports failures only through its result.
 * Getters write their output only when they return QVL_OK.
 *
 * Calling order: QVL_Connect (or QVL_Connect_org), any number of getters and
 * setters, QVL_Disconnect. The three connection calls must not run while a
 * getter or setter runs on another thread, nor two of them at once.
 * Compiles as C and as C++.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#ifdef QUORVEL_BUILD_DLL
#define QVL_API __declspec(dllexport)
#elif defined(QUORVEL_STATIC)
#define QVL_API
#else
#define QVL_API __declspec(dllimport)
#endif

#define QVL_CALL __cdecl

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every function but QVL_Get_DLL_Version. A setter passes the
 * board's answer byte on, so 2..255 can come back from a setter too. */
typedef int QVL_Result;
enum {
    QVL_OK = 1,                 /* success */
    QVL_FAILED = 0,             /* wrong reply size, board answered 0, or no port passed the handshake */
    QVL_ERR_NO_PORT = -1,       /* no port open (QVL_Connect: no adapter port listed) */
    QVL_ERR_WRITE = -2,         /* writing the request failed */
    QVL_ERR_TIMEOUT = -4,       /* no reply within 1000 ms */
    QVL_ERR_THREAD = -5,        /* the reader thread could not be started */
    QVL_ERR_RANGE = -6,         /* a setter's value is out of range */
    QVL_ERR_NULL_POINTER = -13  /* a getter's output pointer is null */
};

typedef int QVL_BacklightMode;
enum { QVL_BACKLIGHT_MODE_MANUAL = 0, QVL_BACKLIGHT_MODE_AUTO = 1 };

typedef int QVL_ControlMode;
enum { QVL_CONTROL_MODE_DUAL = 0, QVL_CONTROL_MODE_AUTO = 1, QVL_CONTROL_MODE_MANUAL = 2 };

typedef int QVL_VideoInputSource;
enum {
    QVL_VIDEO_INPUT_CVBS1 = 1,
    QVL_VIDEO_INPUT_CVBS2 = 2,
    QVL_VIDEO_INPUT_CVBS3 = 3,
    QVL_VIDEO_INPUT_CVBS4 = 4,
    QVL_VIDEO_INPUT_LVDS = 5
};

typedef int QVL_MuteState;
enum { QVL_MUTE_STATE_UNMUTE = 0, QVL_MUTE_STATE_MUTE = 1 };

typedef int QVL_BacklightState;
enum { QVL_BACKLIGHT_STATE_DISABLE = 0, QVL_BACKLIGHT_STATE_ENABLE = 1 };

/* Connection */
QVL_API int QVL_CALL QVL_Connect(void);
QVL_API int QVL_CALL QVL_Connect_org(void);
QVL_API int QVL_CALL QVL_Disconnect(void);
QVL_API void QVL_CALL QVL_Get_DLL_Version(int* pMajor, int* pMinor);

/* Getters: the board's versions, supply voltage (mV) and settings */
QVL_API int QVL_CALL QVL_GetMCUVersion(int* pValue);
QVL_API int QVL_CALL QVL_GetHWVersion(int* pValue);
QVL_API int QVL_CALL QVL_GetDTPVersion(int* pValue);
QVL_API int QVL_CALL QVL_GetBLVersion(int* pValue);
QVL_API int QVL_CALL QVL_GetSupplyVoltage(int* pValue);
QVL_API int QVL_CALL QVL_GetBacklightMode(int* pValue);
QVL_API int QVL_CALL QVL_GetPanelBrightness(int* pValue);
QVL_API int QVL_CALL QVL_GetAudioVolume(int* pValue);
QVL_API int QVL_CALL QVL_GetControlMode(int* pValue);
QVL_API int QVL_CALL QVL_GetVideoInputSource(int* pValue);
QVL_API int QVL_CALL QVL_GetMuteState(int* pValue);
QVL_API int QVL_CALL QVL_GetBacklightState(int* pValue);
QVL_API int QVL_CALL QVL_GetBacklightOffset(int* pValue);
QVL_API int QVL_CALL QVL_GetPositionX(int* pValue);
QVL_API int QVL_CALL QVL_GetPositionY(int* pValue);

/* Setters: the board's answer byte (1 = accepted) or a negative code */
QVL_API int QVL_CALL QVL_SetLoadDefault(void);
QVL_API int QVL_CALL QVL_SetBacklightMode(int value);      /* 0..1 */
QVL_API int QVL_CALL QVL_SetPanelBrightness(int value);    /* 0..10 */
QVL_API int QVL_CALL QVL_SetAudioVolume(int value);        /* 0..10 */
QVL_API int QVL_CALL QVL_SetFlashUpdate(void);
QVL_API int QVL_CALL QVL_SetControlMode(int value);        /* 0..2 */
QVL_API int QVL_CALL QVL_SetVideoInputSource(int value);   /* 1..5 */
QVL_API int QVL_CALL QVL_SetMuteState(int value);          /* 0..1 */
QVL_API int QVL_CALL QVL_SetBacklightState(int value);     /* 0..1 */
QVL_API int QVL_CALL QVL_SetBacklightOffset(int value);    /* -2..2 */
QVL_API int QVL_CALL QVL_SetPositionX(int value);          /* 1..254 */
QVL_API int QVL_CALL QVL_SetPositionY(int value);          /* 1..254 */

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
