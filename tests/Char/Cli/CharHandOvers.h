// What the client's start-up lends chat and the character client from the preferences above them, as doubles: no
// flag is set, the filter level is 0 and stored preferences are dropped; and what it lends the agent views and the
// composites below the character client: the client's own answers (after the doubles of AvHandOvers.h, which they
// replace). Installed before any test runs in every test program that includes this; a test may lend its own for a
// while and give these back (CharHandOvers::Install).
#pragma once
#include "AgentView/AvHandOvers.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Gadget/Cli/GadgetCli.h"

class CharHandOvers final : public IChatPrefs, public ICharCliPrefs {
public:
    static void Install() {
        static CharHandOvers doubles;
        ChatSetPrefs(&doubles);
        CharCliSetPrefs(&doubles);
        AvSetCharClient(CharCliGetViewClient());
        AvSetGadgetClient(GadgetCliGetViewClient());
        CompositeSetCharClient(CharCliGetCompositeClient());
    }

    uint32_t GetFlag(unsigned) override { return 0; }
    unsigned GetFilterLevel() override { return 0; }
    void SetCharData(unsigned, const void*) override {}
    void SetValue(unsigned, uint32_t) override {}
    void SetFlag(unsigned, uint32_t) override {}
};

inline const bool g_charHandOversInstalled = (CharHandOvers::Install(), true);
