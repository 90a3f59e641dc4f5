// ExportInvokers.h - one uniform call per request export, in slot order, for
// tests that link the library (white-box or through the import library).
#pragma once

#include "ExpectedSlots.h"
#include "Quorvel.h"

namespace expected {

// Calls the export: a getter writes into *out, a value setter sends
// kInRangeValue, a setter without a value ignores `out`.
using Invoker = int (*)(int* out);

#define QVL_INVOKE_G(fn) [](int* out) { return fn(out); }
#define QVL_INVOKE_S(fn) [](int*) { return fn(kInRangeValue); }
#define QVL_INVOKE_A(fn) [](int*) { return fn(); }
#define QVL_SLOT_INVOKER(n, name, g, t, c, bytes, form) Invoker(QVL_INVOKE_##form(QVL_##name)),
inline const Invoker kInvokers[kSlotCount] = {QVL_FOR_EACH_SLOT(QVL_SLOT_INVOKER)};
#undef QVL_SLOT_INVOKER
#undef QVL_INVOKE_G
#undef QVL_INVOKE_S
#undef QVL_INVOKE_A

}  // namespace expected
