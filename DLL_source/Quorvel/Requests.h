// Requests.h - the request cycle shared by the 27 getters and setters.
#pragma once

#include <windows.h>

// Waits for a slot's event: 1 set, -4 time-out, 0 the wait failed,
// -1 at once when no port is open.
int WaitForReply(HANDLE event);
