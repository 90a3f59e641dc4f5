// ExpectedSlots.h - the 27 request exports in slot order with the group,
// type and command of their replies, written out independently of the
// library's own table so that the tests check it rather than echo it.
#pragma once

#include <cstdint>

// X(slot number, export name without "QVL_", group, type, command,
//   value bytes of a good reply, form: G getter, S setter with a value,
//   A setter without one)
#define QVL_FOR_EACH_SLOT(X)                                  \
    X(1, GetMCUVersion, 0x00, 2, 0x01, 1, G)                  \
    X(2, GetHWVersion, 0x00, 2, 0x02, 1, G)                   \
    X(3, GetDTPVersion, 0x00, 2, 0x03, 1, G)                  \
    X(4, GetBLVersion, 0x00, 2, 0x04, 1, G)                   \
    X(5, GetSupplyVoltage, 0x00, 2, 0x0B, 2, G)               \
    X(6, GetBacklightMode, 0x00, 2, 0x0D, 1, G)               \
    X(7, GetPanelBrightness, 0x00, 2, 0x14, 1, G)             \
    X(8, GetAudioVolume, 0x00, 2, 0x1E, 1, G)                 \
    X(9, SetLoadDefault, 0x00, 3, 0x08, 1, A)                 \
    X(10, SetBacklightMode, 0x00, 3, 0x0D, 1, S)              \
    X(11, SetPanelBrightness, 0x00, 3, 0x14, 1, S)            \
    X(12, SetAudioVolume, 0x00, 3, 0x1E, 1, S)                \
    X(13, SetFlashUpdate, 0x00, 3, 0x20, 1, A)                \
    X(14, GetControlMode, 0x0C, 2, 0x0D, 1, G)                \
    X(15, GetVideoInputSource, 0x0C, 2, 0x02, 1, G)           \
    X(16, GetMuteState, 0x0C, 2, 0x05, 1, G)                  \
    X(17, GetBacklightState, 0x0C, 2, 0x09, 1, G)             \
    X(18, GetBacklightOffset, 0x0C, 2, 0x0C, 1, G)            \
    X(19, GetPositionX, 0x0C, 2, 0x0E, 1, G)                  \
    X(20, GetPositionY, 0x0C, 2, 0x0F, 1, G)                  \
    X(21, SetControlMode, 0x0C, 3, 0x0D, 1, S)                \
    X(22, SetVideoInputSource, 0x0C, 3, 0x02, 1, S)           \
    X(23, SetMuteState, 0x0C, 3, 0x05, 1, S)                  \
    X(24, SetBacklightState, 0x0C, 3, 0x09, 1, S)             \
    X(25, SetBacklightOffset, 0x0C, 3, 0x0C, 1, S)            \
    X(26, SetPositionX, 0x0C, 3, 0x0E, 1, S)                  \
    X(27, SetPositionY, 0x0C, 3, 0x0F, 1, S)

namespace expected {

constexpr int kSlotCount = 27;

// An argument that every value setter accepts (all ranges include 1).
constexpr int kInRangeValue = 1;

struct SlotRow {
    int number;
    const char* exportName;
    uint8_t group;
    uint8_t type;
    uint8_t command;
    int valueBytes;
    char form;
};

#define QVL_SLOT_ROW(n, name, g, t, c, bytes, form) {n, "QVL_" #name, g, t, c, bytes, #form[0]},
constexpr SlotRow kSlots[kSlotCount] = {QVL_FOR_EACH_SLOT(QVL_SLOT_ROW)};
#undef QVL_SLOT_ROW

// The four exports that own no slot.
constexpr const char* kOtherExports[] = {"QVL_Connect", "QVL_Connect_org", "QVL_Disconnect",
                                         "QVL_Get_DLL_Version"};

}  // namespace expected
