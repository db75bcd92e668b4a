// The preferences chat reads, as a test sets them: every flag the same, one filter level.
#pragma once
#include "Chat/Chat.h"

class CChatPrefsDouble final : public IChatPrefs {
public:
    CChatPrefsDouble(uint32_t flags, unsigned level) : m_flags(flags), m_level(level) {}
    uint32_t GetFlag(unsigned) override { return m_flags; }
    unsigned GetFilterLevel() override { return m_level; }

private:
    uint32_t m_flags;
    unsigned m_level;
};
