// Connection.h - internals of connecting: the identity handshake.
#pragma once

// The identity request on the wire, and the start of the board's reply.
constexpr unsigned char kIdentityRequest[6] = {0xF1, 0x03, 0x02, 0x03, 0xD2, 0xF2};
constexpr unsigned char kIdentityReplyPrefix[8] = {0x03, 0x02, 0x03, 'Q', 'V', '4', '7', '_'};

// 1 the board answered with its identity; 0 no identity within the window;
// -1 no port open; -2 the request could not be written.
int CheckDeviceIdentity();
