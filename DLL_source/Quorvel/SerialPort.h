// SerialPort.h - finding the adapter's ports, opening and setting up one of
// them (115200 8N1, the board's time-outs), and probing for input.
#pragma once

#include "FwString.h"

#include <cstdint>

// Device description that the adapter's driver gives its port.
constexpr char kAdapterDescription[] = "Prolific USB-to-Serial Comm Port";

// Empties `ports`, then appends the "PortName" of every present port whose
// description is exactly kAdapterDescription, in enumeration order.
// 1 when at least one name was listed, else 0.
int EnumerateComPorts(CStringArray& ports);

// Closes the open port, then opens `portName` (or its "\\.\" form) into
// g_hComPort and sets it up. 1, or -1 with g_hComPort invalid.
int OpenComPort(const CString& portName);

// 1 when the driver holds received bytes, 0 when not (or the query fails),
// -1 when no port is open.
int HasPendingInput();

enum class PortRead { Byte, Empty, Failed };

// One ReadFile of one byte from g_hComPort: with the port's time-outs it
// returns within 600 ms, Empty when no byte came.
PortRead ReadPortByte(uint8_t* b);
