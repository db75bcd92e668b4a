// skillicon/layers: the content layers of 64 skill icons rebuilt for one frame, each icon with a recharge clock, an
// adrenaline fill, a pulse and requirement badges (every layer of the icon and its overlays invalidated, one update
// step, one content pass), beside the same number of plain image-list quads (CtlImageListProc) rebuilt the same way,
// the limit. Units: icons.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrameLocal.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "UiRoot.h"

namespace {

constexpr unsigned ICONS = 64;
constexpr float FRAME_SECONDS = 1 / 60.0f;
constexpr SkillId SKILL = 1;

// An empty content archive in the temporary folder, removed at exit: the icons' art files stay pending. Another
// benchmark of this binary may have set one already (and its context with it).
void ContentArchive() {
    if (FileHasDefaultArchive()) return;
    static std::string path;
    const char* temp = getenv("TMPDIR");
    path = std::string(temp && *temp ? temp : "/tmp") + "/vd-skillicon-" + std::to_string(getpid()) + ".dat";
    std::u16string wide(path.begin(), path.end());
    HArchive archive = FileOpenArchiveFile(wide.c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive) {
        std::fprintf(stderr, "skillicon/layers: no archive at %s\n", path.c_str());
        std::exit(1);
    }
    FileSetDefaultArchive(archive);
    static HArchive s_archive = archive;
    // Closing the default archive leaves none; a later benchmark's stage may have made its own the default.
    std::atexit([] {
        HandleClose(s_archive);
        std::remove(path.c_str());
    });
}

struct Scene {
    Scene() {
        if (!GrDeviceExists()) device = BenchGrDevice(BenchAcceptingEntry, "skillicon/layers");
        ContentArchive();
        UiBenchRoot();
        list = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0x19A, {64, 64});
        CtlImageListImage image = {list, FrameImageListAllocIndex(list)};
        for (unsigned i = 0; i < ICONS; ++i) {
            Vec2 position = {(float)(i % 16) * 60, (float)(i / 16) * 60};
            FrameId icon = FrameCreate(0, GM_CTL_SKILL_IMAGE_STYLE_TYPED_FRAME, 0, GmCtlSkImageProc, 0, nullptr);
            FrameSetRect(icon, position, {56, 56});
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)SKILL, nullptr);
            const SkillImageTimer recharge = {5, 10};
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_RECHARGE, (void*)&recharge, nullptr);
            const SkillImageAdrenaline adrenaline = {i % 5, 5};
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_ADRENALINE, (void*)&adrenaline, nullptr);
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_PULSE, (void*)1, nullptr);
            icons.push_back(icon);
            FrameId quad = FrameCreate(0, 0, 0, CtlImageListProc, (uintptr_t)&image, nullptr);
            FrameSetRect(quad, {position.x, position.y + 300}, {56, 56});
            quads.push_back(quad);
        }
        FrameLayoutPass();
        FrameContentUpdate(FRAME_SECONDS);
    }
    // Every frame of the tree below and including each one.
    static void InvalidateTree(FrameId frame) {
        FrameInvalidate(frame);
        for (FrameId child = FrameGetRelative(frame, FRAME_REL_CHILD_FIRST, 0); child;
             child = FrameGetRelative(frame, FRAME_REL_CHILD_NEXT, child))
            InvalidateTree(child);
    }
    void Icons() {
        for (FrameId icon : icons)
            InvalidateTree(icon);
        const FrameMsgUpdate update = {FRAME_SECONDS, FRAME_SECONDS};
        IFrame::Broadcast(FRAME_MSG_UPDATE, &update, nullptr);
        FrameContentUpdate(FRAME_SECONDS);
    }
    void Quads() {
        for (FrameId quad : quads)
            FrameInvalidate(quad);
        FrameContentUpdate(FRAME_SECONDS);
    }

    HGrDevice device = nullptr; // when no other benchmark made one
    HFrameImageList list = nullptr;
    std::vector<FrameId> icons, quads;
};

// Made on first use; its frames, image list and device go at exit, before the program's own checks.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit([] {
            for (FrameId frame : s_scene->icons)
                FrameDestroy(frame);
            for (FrameId frame : s_scene->quads)
                FrameDestroy(frame);
            HandleClose(s_scene->list);
            if (s_scene->device) HandleClose(s_scene->device);
            delete s_scene;
        });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(SkillIcon) {
    BenchLimit(
        "skillicon/layers", "CtlImageListProc quads", ICONS, "icons", [] { GetScene().Icons(); },
        [] { GetScene().Quads(); });
}
