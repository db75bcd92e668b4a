// The messages logged while it lives, as "type:text".
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"

// Reading drains the queue: Lines() returns each message once, oldest first, and a second call
// gives only what was logged since. A message "x" of type 2 comes out as "2:x".
class CLogCapture {
public:
    CLogCapture() : m_queue(LogQueueCreate(0)) {}
    ~CLogCapture() { LogQueueDestroy(m_queue); }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> lines;
        unsigned type;
        while (const char16_t* text = LogQueueGet(m_queue, &type))
            lines.push_back(std::u16string(1, (char16_t)('0' + type)) + u":" + text);
        return lines;
    }

private:
    LogQueue* m_queue;
};
