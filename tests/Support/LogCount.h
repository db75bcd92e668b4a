// Counts the log lines of one type, and of one text when a text is given, written while the object lives.
#pragma once
#include <string_view>

#include "Base/Rtl/Log.h"

class CLogCount {
public:
    explicit CLogCount(unsigned type, const char16_t* text = nullptr)
        : m_queue(LogQueueCreate(0)), m_type(type), m_text(text) {}
    ~CLogCount() { LogQueueDestroy(m_queue); }
    CLogCount(const CLogCount&) = delete;
    CLogCount& operator=(const CLogCount&) = delete;

    unsigned Count() {
        unsigned type;
        while (const char16_t* text = LogQueueGet(m_queue, &type)) {
            if (type == m_type && (!m_text || std::u16string_view(text) == m_text)) ++m_count;
        }
        return m_count;
    }

private:
    LogQueue* m_queue;
    unsigned m_type;
    const char16_t* m_text;
    unsigned m_count = 0;
};
