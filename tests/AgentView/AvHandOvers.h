// What the client's start-up lends the agent views from the character and gadget clients above them, as an empty
// world answers (AvClientDoubles.h). Installed before any test runs in every test program that includes this; tests
// derive their own answers from these doubles and give these back (AvHandOvers::Install).
#pragma once
#include "AgentView/AvClientDoubles.h"
#include "GameState/GameStateHandOvers.h"

struct AvHandOvers {
    static void Install() {
        static CAvCharClientDouble chars;
        static CAvGadgetClientDouble gadgets;
        AvSetCharClient(&chars);
        AvSetGadgetClient(&gadgets);
    }
};

inline const bool g_avHandOversInstalled = (AvHandOvers::Install(), true);
