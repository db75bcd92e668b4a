/*
 * Collects text in one growing array, where printf output leaves a terminator that the next raw
 * append removes, and copies it out with CR LF line ends for the file.
 */
#include <cstdarg>

#include "Base/Rtl/Str.h"
#include "Net/DiagLib/DiagLocal.h"

using namespace IDiag;

constexpr unsigned LOG_FIRST_BYTES = 65536;

IDiag::CLog::CLog() {
    m_text.SetCount(LOG_FIRST_BYTES, 0);
}

void IDiag::CLog::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    StrArrayPrintfVA(&m_text, format, args);
    va_end(args);
}

void IDiag::CLog::Append(const void* data, unsigned bytes) {
    // Left in place, the old terminator would end Text() before the appended bytes.
    if (m_text.Count() && !m_text.Top()) m_text.Trunc(m_text.Count() - 1);
    m_text.AddBytes(data, bytes);
}

void IDiag::CLog::Append(const CLog& other) {
    Append(other.Text(), other.Bytes());
}

unsigned IDiag::CLog::Bytes() const {
    unsigned bytes = m_text.Count();
    return bytes && !m_text[bytes - 1] ? bytes - 1 : bytes;
}

void IDiag::CLog::Finish(TArray<char>* file) const {
    file->Trunc(0);
    for (unsigned i = 0; i < m_text.Count(); ++i) {
        char ch = m_text[i];
        // A CR LF in the text loses its CR here and regains it at the LF, so the CR is not
        // doubled.
        if (ch == '\r' || !ch) continue;
        if (ch == '\n') file->Add('\r');
        file->Add(ch);
    }
}
