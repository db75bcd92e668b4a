// Cinematic scripts from a hostile server: the bytes parsed, every scene played, the clock run past every action,
// with a character token bound to an agent without a view. Undefined codes and runs past the end stop parsing;
// nothing may crash, stop on a fatal check or run away.
#include <cstdint>
#include <cstdlib>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharHandOvers.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "GameState/GameStateHandOvers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One UI thread's contexts and agent views for every input, gone before the runtime's own shutdown.
    static PropContext* property;
    if (!property) {
        CharCliRegister();
        property = PropContextCreate(0);
        PropContextSet(property);
        static struct : CAvServicesDouble {
        } world; // no map: the views see an empty world
        IAgentView::AvSetServicesForTest(&world);
        AvInit();
        std::atexit([] {
            AvShutdown();
            PropContextSet(nullptr);
            PropContextDestroy(property);
        });
    }
    if (size > 4096) return 0;
    {
        CCinematicScript script((unsigned)size, data);
        const char16_t name[] = {u'A', (char16_t)(size ? data[size - 1] : 0), 0};
        for (uint32_t token = 0; token < 4; ++token)
            script.BindCharacter(token, token + 1, name);
        script.Start();
        Vec3 position, target;
        float fov;
        for (unsigned scene = 0; scene < script.Scenes().Count(); ++scene) {
            script.PlayScene(scene);
            for (unsigned frame = 0; frame < 6; ++frame) {
                uint32_t flags = 0;
                script.Advance(frame * 0.75f);
                script.GetCamera(&position, &target, &fov, &flags);
            }
        }
        script.Advance(1e6f);
        script.SkipToEnd();
        script.RestoreSound();
    }
    return 0;
}
