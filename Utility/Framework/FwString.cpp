/*
 * Fills a CString either from a printf-style format or from a string resource of the running
 * module; on failure either way leaves the text empty.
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
    // A va_list is spent by one use, so the counting pass reads a copy and the writing pass the
    // original; the extra byte at 186 holds the terminator, dropped by the resize.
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
    // A string resource is at most 65535 characters long.
    char buffer[4096];
    const int length = ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
    m_text.assign(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    return length > 0;
}
