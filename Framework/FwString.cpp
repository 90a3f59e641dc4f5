/*
 * Implements CString's formatting and resource loading; both build the new text completely before
 * swapping it into m_text.
 */
#include "FwString.h"

#include <cstdarg>
#include <cstdio>

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // vsnprintf consumes a va_list, so the size is measured with a copy. For example, "%d" with 42
    // needs 2, the buffer gets 3 to hold the NUL, and it is then cut back to 2.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        m_text.clear();
    } else {
        std::string text(static_cast<size_t>(needed) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
        m_text.swap(text);
    }
    va_end(args);
}

BOOL CString::LoadString(UINT id)
{
    // With no buffer, LoadStringW gives the resource's own text and its
    // length (up to 65535 characters, not terminated), so that nothing is cut.
    const wchar_t* text = nullptr;
    const int length = ::LoadStringW(::GetModuleHandleA(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        m_text.clear();
        return FALSE;
    }
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    // A failed conversion leaves the string empty, and the function then returns FALSE.
    std::string converted(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text, length, &converted[0], size, nullptr, nullptr);
    m_text.swap(converted);
    return !m_text.empty();
}
