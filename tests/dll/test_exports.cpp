// The exports through the public header from C++ and the import library:
// their declared types, and the calls that need no board.
#include "Quorvel.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using Getter = int (*)(int*);
using Setter = int (*)(int);
using Action = int (*)();

// True only when the export's address has exactly the wanted pointer type, so a change to any
// parameter or to the return type fails the build rather than a test.
template <class F, class Want>
constexpr bool kHasType = std::is_same<F, Want>::value;

static_assert(kHasType<decltype(&QVL_Connect), Action>, "");
static_assert(kHasType<decltype(&QVL_Connect_org), Action>, "");
static_assert(kHasType<decltype(&QVL_Disconnect), Action>, "");
static_assert(kHasType<decltype(&QVL_Get_DLL_Version), void (*)(int*, int*)>, "");
static_assert(kHasType<decltype(&QVL_GetMCUVersion), Getter>, "");
static_assert(kHasType<decltype(&QVL_GetSupplyVoltage), Getter>, "");
static_assert(kHasType<decltype(&QVL_GetBacklightOffset), Getter>, "");
static_assert(kHasType<decltype(&QVL_GetPositionY), Getter>, "");
static_assert(kHasType<decltype(&QVL_SetLoadDefault), Action>, "");
static_assert(kHasType<decltype(&QVL_SetFlashUpdate), Action>, "");
static_assert(kHasType<decltype(&QVL_SetBacklightOffset), Setter>, "");
static_assert(kHasType<decltype(&QVL_SetPositionY), Setter>, "");
// Pins each result code to its number at compile time; -3 and -7 to -12 are not among the listed
// codes.
static_assert(QVL_OK == 1 && QVL_FAILED == 0 && QVL_ERR_NO_PORT == -1 && QVL_ERR_WRITE == -2 &&
                  QVL_ERR_TIMEOUT == -4 && QVL_ERR_THREAD == -5 && QVL_ERR_RANGE == -6 &&
                  QVL_ERR_NULL_POINTER == -13,
              "result codes");

TEST(DllVersion, WritesOneAndFourOnlyThroughTwoValidPointers)
{
    int major = -1, minor = -1;
    QVL_Get_DLL_Version(&major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 4);

    // Reset to -1 so that each call below shows it wrote nothing when either pointer is null; the
    // last call only has to return.
    major = minor = -1;
    QVL_Get_DLL_Version(&major, nullptr);
    EXPECT_EQ(major, -1);
    QVL_Get_DLL_Version(nullptr, &minor);
    EXPECT_EQ(minor, -1);
    QVL_Get_DLL_Version(nullptr, nullptr);
}

TEST(Disconnect, NeverConnectedGivesNoPortEachTime)
{
    // Called twice to show that a disconnect with nothing open changes no state that a second one
    // would see.
    EXPECT_EQ(QVL_Disconnect(), QVL_ERR_NO_PORT);
    EXPECT_EQ(QVL_Disconnect(), QVL_ERR_NO_PORT);
}

}  // namespace
