// The character client on a property context of its own, for the tests of its handlers and operations: the
// agents', the account's and the character client's contexts constructed, and every record the client sends kept
// in order instead of going to a game connection. One harness at a time.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Composite/Composite.h"
#include "GameState/GameStateHandOvers.h"
#include "Support/LogCapture.h"

class CCharCliHarness {
public:
    // An interactive context for worlds that create a map, whose environment makes lights.
    explicit CCharCliHarness(unsigned contextFlags = 0) {
        CharCliRegister();
        m_context = PropContextCreate(contextFlags);
        PropContextSet(m_context);
        for (unsigned slot : {PROP_SLOT_AGENT, PROP_SLOT_ACCOUNT, PROP_SLOT_CHAR})
            EXPECT_TRUE(PropGet(slot)) << slot;
        s_current = this;
        CharMsgSetSendHookForTest(OnSend);
        // Models need an interactive context: characters here are composites without one.
        CompositeSetModelSourceForTest([](uint32_t, uint32_t, uint32_t, float*) -> HModel { return nullptr; });
    }
    ~CCharCliHarness() {
        CompositeSetModelSourceForTest(nullptr);
        CharMsgSetSendHookForTest(nullptr);
        s_current = nullptr;
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    CCharCliHarness(const CCharCliHarness&) = delete;
    CCharCliHarness& operator=(const CCharCliHarness&) = delete;

    CharCliContext* Context() const { return CharCliContextGet(); }
    // The sent records' words (the id first), in sending order.
    std::vector<std::vector<uint32_t>> sent;

private:
    static void OnSend(const void* record, unsigned bytes) {
        EXPECT_EQ(bytes % 4, 0u);
        std::vector<uint32_t> words(bytes / 4);
        for (unsigned i = 0; i < words.size(); ++i)
            words[i] = ReadLe32((const uint8_t*)record + 4 * i);
        s_current->sent.push_back(words);
    }

    inline static CCharCliHarness* s_current = nullptr;
    PropContext* m_context = nullptr;
};

// The Error lines logged since the capture was last read (reading takes them).
inline std::vector<std::u16string> CharCliErrors(CLogCapture& log) {
    std::vector<std::u16string> errors;
    for (const std::u16string& line : log.Lines())
        if (line[0] == u'0' + LOG_TYPE_ERROR) errors.push_back(line);
    return errors;
}

// A server record with fields as words, zero-filled to the definition's size.
inline std::vector<uint32_t> CharCliRecord(std::initializer_list<uint32_t> words, unsigned size) {
    std::vector<uint32_t> record(words);
    record.resize(size, 0);
    return record;
}
