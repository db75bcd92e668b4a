// The doll's record and its camera's arithmetic, for its tests.
#pragma once
#include "Base/Rtl/Array.h"
#include "Composite/Composite.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Math/Math.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/UiCharModel.h"

struct GmDollBackground {
    SmoothDampState color[4]; // channels 0 to 255
    HGrModel model;
    float opacity;
    float phase;
    bool multiPass;
};

struct GmDoll {
    FrameId frameId;
    unsigned style;
    uint32_t appearance;
    GmDollBackground* background;
    SmoothDampState3d position; // the point the camera looks at
    HComposite compositeBasic;  // the composite shown, its own or a supplied one
    uint32_t partMask;
    HComposite compositePlayer; // its own composite, when it made one
    SmoothDampState fov;
    uint32_t items[UI_CHAR_MODEL_ITEMS];
    uint32_t dyes[UI_CHAR_MODEL_ITEMS];
    HGrLight lights[2];
    HGrLightZone zone;
    HModel model;
    bool framed;
    bool interaction;
    SmoothDampState zoom; // 0 the whole figure, 1 the view mode's close-up
    unsigned viewMode;
    TArray<HGrModel> renderList;
    SmoothDampState yaw;
    float pause;
    GuildCape* cape;
    const uint32_t* teamColor;
    uint32_t flags;
    float heightOffset;
    unsigned requestedMode;
    unsigned pendingMode;
    bool pendingImmediate;
    bool tall; // measured by the bounds' second cylinder
};

constexpr float GM_DOLL_FOV = 0.90757126f;
constexpr float GM_DOLL_MIN_FOV = 0.17453294f;

// Where the camera sits for the point it looks at, the yaw, the view mode's height offset and the zoom.
Vec3 GmDollEye(const Vec3& target, float yaw, float heightOffset, float zoom);
// The field of view that fits a figure of that size.
float GmDollFitFov(float size);
// The target yaw that faces along (-t0, -t1), taken within pi of the current yaw reduced modulo 2 pi (written to
// reduced).
float GmDollYawToward(float yaw, float t0, float t1, float* reduced);
