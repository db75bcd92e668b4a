// The one root frame the ui benchmarks of this binary share, made on first use; the stage of those that show game
// state; and the check that a kernel places its frames where the floor it is measured beside does.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "BenchGr.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Main/MainLocal.h"
#include "Pref/Pref.h"
#include "Ui/Game/Common/GmContext.h"

// A benchmark's scene, made on first use; its frame goes at exit, before the stage and the program's own checks.
template <typename Scene, FrameId Scene::*frame> Scene& UiBenchScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit([] { FrameDestroy(s_scene->*frame); });
        return scene;
    }();
    return *s_scene;
}

// The in-game view's context (the guild window's within it), made once for the benchmarks that need it and gone at
// exit after the frames of those made later.
inline void UiBenchGmContext() {
    static bool made = [] {
        GmContextCreate();
        std::atexit(GmContextDestroy);
        return true;
    }();
    (void)made;
}

inline void UiBenchRoot() {
    static bool made = [] {
        const unsigned size[2] = {1024, 768};
        FrameSetScreenSize(size, 1);
        IFrame::CreateRoot();
        return true;
    }();
    (void)made;
}

// The game modules' stage, made on first use and gone at exit (after the frames the benchmarks destroy in their own
// exit handlers, registered later): a content archive of the binary's own, so the art the frames ask for is missing
// rather than read, a device, the game modules' hand-overs and contexts in an interactive property context with its
// clock started, the default preferences, the root and the system cursors. Returns the device, which a benchmark that
// draws on its own makes current again afterwards.
inline HGrDevice UiBenchGameStage(const char* kernel) {
    static HGrDevice s_device = nullptr;
    static bool made = [kernel] {
        static const std::string path = "/tmp/vandrel_bench_ui_" + std::to_string(getpid()) + ".dat";
        static HArchive archive =
            FileOpenArchiveFile(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        if (!archive) std::exit(1);
        FileSetDefaultArchive(archive);
        s_device = BenchGrDevice(BenchAcceptingEntry, kernel);
        IMain::MainStartModules(); // the start-up's lends and the game modules' contexts
        static PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        TimeContextSetRealTime(0x01D0000000000000, 0); // the clock the event system starts with the context
        PrefInitialize();                              // the defaults: the stage's archive holds no preference file
        UiBenchRoot();
        IFrame::CursorStart(); // text buttons take the system cursors
        std::atexit([] {
            PropContextSet(nullptr);
            PropContextDestroy(context);
            HandleClose(s_device);
            HandleClose(archive); // no default archive once the default is closed
            std::remove(path.c_str());
        });
        return true;
    }();
    (void)made;
    return s_device;
}

// An item in the item client: its summary (the type, model file 0x100, the value) and its detail (one of this many,
// the name, modifier words).
inline void UiBenchItem(uint32_t item, uint8_t type, uint32_t value, unsigned quantity, const CodedString* name,
                        unsigned codes = 0, const uint32_t* code = nullptr) {
    ItemCliSummary summary = {item, 0x100, type, 0, 0, 0, 0, 0, value};
    bool existed;
    ItemCliItemSet(summary, &existed);
    ItemCliItemSetDetail(item, 1, quantity, name, codes, code);
}

// Runs ours, then the floor on the frames moved away; the process ends at the first frame they place apart.
inline void UiBenchCheckSame(const char* kernel, const std::vector<FrameId>& frames, const std::function<void()>& ours,
                             const std::function<void()>& floor) {
    auto placements = [&] {
        std::vector<FramePlacement> all(frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
            FrameGetPlacement(frames[i], &all[i]);
        return all;
    };
    ours();
    std::vector<FramePlacement> laid = placements();
    for (FrameId frame : frames)
        FrameSetRect(frame, {0, 0}, {1, 1});
    floor();
    std::vector<FramePlacement> placed = placements();
    for (size_t i = 0; i < laid.size(); ++i) {
        const FramePlacement& a = laid[i];
        const FramePlacement& b = placed[i];
        if (a.flags != b.flags || a.x1 != b.x1 || a.y1 != b.y1 || a.x2 != b.x2 || a.y2 != b.y2) {
            std::fprintf(stderr, "%s: frame %zu at (%g, %g, %g, %g), placed at (%g, %g, %g, %g)\n", kernel, i, a.x1,
                         a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2);
            std::exit(1);
        }
    }
}
