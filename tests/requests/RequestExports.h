// RequestExports.h - the 27 request exports as data, written out here apart
// from the library's own tables, so that the tests check those tables
// rather than echo them.
//
//   Export        one row: kind, group/type/command, range, value conversion
//   kExports      the 15 getters, then the 12 setters
//   Call          one call of a row through Quorvel.dll
//   ExportOf      the row of a request frame's group, type and command
#pragma once

#include "BoardSim.h"
#include "Quorvel.h"

#include <cstdint>
#include <string>

namespace reqtest {

enum class Kind { Getter, ValueSetter, ActionSetter };

// How a getter turns the reply's value bytes into its output.
enum class Conversion { ZeroExtend, SignExtend, TimesTen };

struct Export {
    const char* name;
    Kind kind;
    uint8_t group;
    uint8_t type;
    uint8_t command;
    int (*get)(int*);
    int (*set)(int);
    int (*act)();
    int low;   // value setters: the accepted range
    int high;
    Conversion conversion;  // getters
    sim::Setting setting;   // the board value behind a getter or value setter
};

#define QVL_GETTER(fn, g, c, conv, s) \
    {"QVL_" #fn, Kind::Getter, g, 2, c, QVL_##fn, nullptr, nullptr, 0, 0, conv, sim::Setting::s}
#define QVL_SETTER(fn, g, c, lo, hi, s) \
    {"QVL_" #fn, Kind::ValueSetter, g, 3, c, nullptr, QVL_##fn, nullptr, lo, hi, Conversion::ZeroExtend, sim::Setting::s}
#define QVL_ACTION(fn, g, c) \
    {"QVL_" #fn, Kind::ActionSetter, g, 3, c, nullptr, nullptr, QVL_##fn, 0, 0, Conversion::ZeroExtend, sim::Setting::Count}

inline const Export kExports[] = {
    QVL_GETTER(GetMCUVersion, 0x00, 0x01, Conversion::ZeroExtend, McuVersion),
    QVL_GETTER(GetHWVersion, 0x00, 0x02, Conversion::ZeroExtend, HwVersion),
    QVL_GETTER(GetDTPVersion, 0x00, 0x03, Conversion::ZeroExtend, DtpVersion),
    QVL_GETTER(GetBLVersion, 0x00, 0x04, Conversion::ZeroExtend, BlVersion),
    QVL_GETTER(GetSupplyVoltage, 0x00, 0x0B, Conversion::TimesTen, SupplyVoltage),
    QVL_GETTER(GetBacklightMode, 0x00, 0x0D, Conversion::ZeroExtend, BacklightMode),
    QVL_GETTER(GetPanelBrightness, 0x00, 0x14, Conversion::ZeroExtend, PanelBrightness),
    QVL_GETTER(GetAudioVolume, 0x00, 0x1E, Conversion::ZeroExtend, AudioVolume),
    QVL_GETTER(GetControlMode, 0x0C, 0x0D, Conversion::ZeroExtend, ControlMode),
    QVL_GETTER(GetVideoInputSource, 0x0C, 0x02, Conversion::ZeroExtend, VideoInputSource),
    QVL_GETTER(GetMuteState, 0x0C, 0x05, Conversion::ZeroExtend, MuteState),
    QVL_GETTER(GetBacklightState, 0x0C, 0x09, Conversion::ZeroExtend, BacklightState),
    QVL_GETTER(GetBacklightOffset, 0x0C, 0x0C, Conversion::SignExtend, BacklightOffset),
    QVL_GETTER(GetPositionX, 0x0C, 0x0E, Conversion::ZeroExtend, PositionX),
    QVL_GETTER(GetPositionY, 0x0C, 0x0F, Conversion::ZeroExtend, PositionY),
    QVL_ACTION(SetLoadDefault, 0x00, 0x08),
    QVL_SETTER(SetBacklightMode, 0x00, 0x0D, 0, 1, BacklightMode),
    QVL_SETTER(SetPanelBrightness, 0x00, 0x14, 0, 10, PanelBrightness),
    QVL_SETTER(SetAudioVolume, 0x00, 0x1E, 0, 10, AudioVolume),
    QVL_ACTION(SetFlashUpdate, 0x00, 0x20),
    QVL_SETTER(SetControlMode, 0x0C, 0x0D, 0, 2, ControlMode),
    QVL_SETTER(SetVideoInputSource, 0x0C, 0x02, 1, 5, VideoInputSource),
    QVL_SETTER(SetMuteState, 0x0C, 0x05, 0, 1, MuteState),
    QVL_SETTER(SetBacklightState, 0x0C, 0x09, 0, 1, BacklightState),
    QVL_SETTER(SetBacklightOffset, 0x0C, 0x0C, -2, 2, BacklightOffset),
    QVL_SETTER(SetPositionX, 0x0C, 0x0E, 1, 254, PositionX),
    QVL_SETTER(SetPositionY, 0x0C, 0x0F, 1, 254, PositionY),
};

#undef QVL_GETTER
#undef QVL_SETTER
#undef QVL_ACTION

constexpr int kExportCount = sizeof(kExports) / sizeof(kExports[0]);
constexpr int kGetterCount = 15;
constexpr int kSetterCount = 12;
static_assert(kExportCount == kGetterCount + kSetterCount, "27 request exports");

inline const Export& Find(const char* name)
{
    for (const Export& e : kExports)
        if (std::string(e.name) == name)
            return e;
    return kExports[0];
}

// Index into kExports of the export that sends this request, or -1.
inline int ExportOf(uint8_t group, uint8_t type, uint8_t command)
{
    for (int i = 0; i < kExportCount; ++i)
        if (kExports[i].group == group && kExports[i].type == type && kExports[i].command == command)
            return i;
    return -1;
}

// One call: a getter writes into *out, a value setter sends `value`, an
// action setter ignores both.
inline int Call(const Export& e, int value, int* out)
{
    switch (e.kind) {
    case Kind::Getter:
        return e.get(out);
    case Kind::ValueSetter:
        return e.set(value);
    default:
        return e.act();
    }
}

// The value bytes of a good read reply carrying the raw board value.
inline sim::Bytes ReadReplyValues(const Export& e, int raw)
{
    if (e.conversion == Conversion::TimesTen)
        return {static_cast<uint8_t>(raw & 0xFF), static_cast<uint8_t>((raw >> 8) & 0xFF)};
    return {static_cast<uint8_t>(raw & 0xFF)};
}

// What a getter should report for a raw board value.
inline int Converted(const Export& e, int raw)
{
    switch (e.conversion) {
    case Conversion::SignExtend:
        return static_cast<int8_t>(static_cast<uint8_t>(raw));
    case Conversion::TimesTen:
        return (raw & 0xFFFF) * 10;
    default:
        return raw & 0xFF;
    }
}

// The request frame the export should write, built with the simulator's
// own encoder.
inline sim::Bytes RequestFrame(const Export& e, int value)
{
    sim::Bytes values;
    if (e.kind == Kind::ValueSetter)
        values = {static_cast<uint8_t>(value)};
    else if (e.kind == Kind::ActionSetter && e.command == 0x20)
        values = {0x01};
    return sim::MakeFrame(e.group, e.type, e.command, values);
}

using sim::Hex;

}  // namespace reqtest
