/*
 * Shows the loading screen: a background, the mission's name and the progress of the download,
 * until it fades out. LdFrameProc receives the frame's messages and passes them on: creation
 * builds the background and the mission page, updates poll the download, and layout places the
 * children. The state lives in file statics, so just one loading frame may exist at a time, which
 * a counter asserts. The frame rate limit is changed while the frame lives and put back on
 * destruction. Once closing has begun, the texts and the bar stay frozen during the fade.
 */
#include "Ui/Loading/LdFrame.h"

#include <bit>

#include "AgentView/AgentView.h"
#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstMission.h"
#include "Download/Download.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Loading/LdFrameLocal.h"
#include "Ui/UiArt.h"

namespace {

enum : unsigned {
    CHILD_BANNER = 0,
    CHILD_SERVER = 1,
    CHILD_PROGRESS = 2,
    CHILD_MISSION = 3,
    CHILD_STAGE = 4,
    CHILD_REMAINING = 5,
    CHILD_BACKGROUND = 6,
    CHILD_STRIP = 8,
};

enum : uint32_t {
    FLAG_PAGE = 0x1,    // the mission page is built
    FLAG_CLOSING = 0x2, // fading out: the progress no longer changes
};

constexpr unsigned METRIC_FRAME_RATE = GR_METRIC_FRAME_RATE_LIMIT;
constexpr uint32_t LOADING_FRAME_RATE = 60;
const unsigned DEVICE_MODES[] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

constexpr MissionId MISSION_NO_CAPTURE = 855; // always shows its region's art
constexpr unsigned REFRESH_MS = 100;
constexpr float FADE_SECONDS = 1.5f;

constexpr float CAPTURE_FOV = 1.3089970f; // 75 degrees
constexpr float CAPTURE_DISTANCE = 48000;
constexpr unsigned CAPTURE_MAX_SIDE = 1024;
constexpr uint32_t CAPTURE_TEXTURE_FLAGS = 0x30;
constexpr uint32_t ART_TEXTURE_FLAGS = 0x10;
constexpr float ART_WIDTH = 1024, ART_HEIGHT = 512; // texels, shown 1024 x 768
constexpr Vec2 ART_SIZE = {1024, 768};

constexpr uint32_t BANNER_FILE = 205453;
constexpr Vec2 BANNER_SIZE = {8, 32};
constexpr float BANNER_HEIGHT = 100.0f / 768; // of the screen

constexpr uint32_t REGION_ART[] = {134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
                                   164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
                                   283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352};
// Taken from the table's size, so adding art extends the valid regions by itself. The 27 entries
// serve regions 0 to 26.
constexpr unsigned REGIONS = sizeof REGION_ART / sizeof REGION_ART[0];

enum : TextStringId {
    TEXT_ALL = 1, // "all", of a remaining count that is not known
    TEXT_LITERAL = 8,
    TEXT_STAGE_IDLE = 680,
    TEXT_STAGE_KB = 681,
    TEXT_STAGE_MB = 682,
    TEXT_STAGE_EXPANDING = 683,
    TEXT_STAGE_COMPLETE = 684,
    TEXT_STAGE_NO_SERVER = 685,
    TEXT_REMAINING = 686,
};
constexpr unsigned TEXT_FONT_FLAGS = 8;
constexpr unsigned PARAM_STRING = 7;

enum : unsigned {
    STAGE_IDLE = 0,
    STAGE_DOWNLOADING = 2,
    STAGE_EXPANDING = 3,
    STAGE_COMPLETE = 4,
    STAGE_NO_SERVER = 5,
};

int s_count;
MissionId s_mission;
uint32_t s_flags;
uint32_t s_savedFrameRate;
// The progress key last shown. Refresh compares it with the new one to skip updates that would
// change nothing.
unsigned s_lastKey;
unsigned s_lastRefreshMs;

// The limit is set for fullscreen and windowed alike, so it holds whichever mode the device is in.
void SetFrameRate(uint32_t rate) {
    for (unsigned mode : DEVICE_MODES)
        GrDeviceSetModeMetric(nullptr, mode, METRIC_FRAME_RATE, rate);
}

// Rounds up to a power of two but not past 1024: 300 gives 512, 800 gives 1024, and 1920 would
// give 2048 and is cut to 1024.
unsigned NextPowerOfTwo(unsigned side) {
    unsigned power = std::bit_ceil(side);
    return power < CAPTURE_MAX_SIDE ? power : CAPTURE_MAX_SIDE;
}

// A still of the current map's view, resampled to powers of two.
HGrTexture Capture(unsigned width, unsigned height, const Vec3& eye, const Vec3& target) {
    // Up is negative z in the world's coordinates.
    const Vec3 up = {0, 0, -1};
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, CAPTURE_FOV, CAPTURE_DISTANCE, (float)width / (float)height,
                              GR_PERSPECTIVE_DIAGONAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    // The agent view is suspended around the rendering and must be resumed on every path, so
    // nothing may return before AvResume.
    AvSuspend();
    MapRenderView(eye, target, up, nullptr);
    // Queued drawing has to reach the back buffer before it is read, or the still could miss part
    // of the scene.
    GrDeviceFlush(nullptr);
    const ImgDims screen = {width, height};
    uint8_t** shot = GrImageAlloc(GR_FORMAT_ARGB8888, screen, 1, nullptr);
    const unsigned size[2] = {width, height};
    GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, size, shot[0]);
    // Width and height are rounded separately, so the texture can lose the screen's proportions. A
    // 1920 x 1080 screen becomes 1024 x 1024, and the image size set in BuildBackground brings the
    // shape back.
    const ImgDims scaled = {NextPowerOfTwo(width), NextPowerOfTwo(height)};
    uint8_t** texels = GrImageAlloc(GR_FORMAT_ARGB8888, scaled, 1, nullptr);
    GrImageScale(texels, nullptr, GR_FORMAT_ARGB8888, scaled, shot, nullptr, GR_FORMAT_ARGB8888, screen, 0);
    HGrTexture texture = GrTextureCreate(texels, GR_FORMAT_ARGB8888, scaled, 1, CAPTURE_TEXTURE_FLAGS);
    GrImageFree(texels);
    GrImageFree(shot);
    AvResume();
    return texture;
}

// Chooses between a still of the map and the region's art. Width and height double as the
// decision: they stay 0 unless a capture is wanted and possible, and 0 leads to the art.
void BuildBackground(FrameId loading, bool capture) {
    if (FrameId old = FrameGetChild(loading, CHILD_BACKGROUND)) FrameDestroy(old);
    unsigned width = 0, height = 0;
    Vec3 eye, target;
    bool wanted = s_mission != MISSION_NO_CAPTURE && capture;
    // The capture flag is the server's word that the map stays: without a map there is nothing to keep.
    if (wanted && !MapIsCreated()) {
        LogMsgA(LOG_TYPE_ERROR, "Ld: a still of the map was asked for without a map, the art is shown");
        wanted = false;
    }
    if (wanted) {
        MapGetView(&eye, &target);
        // A map that was never drawn has no view to look along.
        bool viewed = eye.x != target.x || eye.y != target.y || eye.z != target.z;
        if (viewed && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & DDI_CAPS_RENDER_TARGETS)) {
            width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
            height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
        }
    }
    HGrTexture texture;
    Vec2 imageSize, extent, origin;
    if (width && height) {
        texture = Capture(width, height, eye, target);
        imageSize = {(float)width, (float)height};
        // A still uses the whole texture, so no edge is trimmed as it is for the art.
        extent = {1, 1};
        origin = {0, 0};
    } else {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ILd::RegionArt(s_mission), path);
        texture = GrTextureLoad(path, ART_TEXTURE_FLAGS);
        imageSize = ART_SIZE;
        // Half a texel inside each edge, so the filter never reads past the art.
        extent = {1 - 1 / ART_WIDTH, 1 - 1 / ART_HEIGHT};
        // Half a texel of 1024 is about 0.00049. With the extent above, the sampled range runs
        // from there to 1 - 0.00049 across the width.
        origin = {0.5f / ART_WIDTH, 0.5f / ART_HEIGHT};
    }
    const uint32_t bufferOp = 7, argFlags = 9, colorOp = 0, alphaOp = 0, stageFlags = 0x20612;
    const unsigned stages = 1;
    HGrMaterial material = GrMaterialCreatePasses(1, &bufferOp, &stages, 1, &argFlags, &texture, &colorOp, &alphaOp,
                                                  &stageFlags, nullptr, nullptr, 0x20003e0, 0);
    ASSERT_TEXT(GrDeviceValidateMaterial(nullptr, material), "GrDeviceValidateMaterial(NULL, img.material)");
    FrameId background = FrameCreate(loading, 0x2080, CHILD_BACKGROUND, CtlImgProc, 0, nullptr);
    // The negative layer puts the background behind the texts and the bar, which sit on layer 1
    // and above.
    FrameSetLayer(background, -1);
    FrameSetCached(background, 0);
    CtlImgSetImage(background, material, imageSize, extent, origin);
    // The handles are released after the material was built from the texture and the control was
    // given the material, so this order must stay.
    HandleClose(material);
    HandleClose(texture);
}

FrameId CreateText(FrameId loading, unsigned style, unsigned code, const char16_t* name, int layer,
                   const CodedString* text) {
    FrameId frame = FrameCreate(loading, style, code, CtlTextProc, (uintptr_t)text, name);
    FrameSetLayer(frame, layer);
    return frame;
}

// Draws the decorative strip at whatever size the frame has when its layers are built. Both
// messages go on to the default procedure as well.
unsigned StripProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: FrameSetMouseFlags(hdr->frameId, 0, ~0u); break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        UiArtDrawStrip(hdr->frameId, {build.width, build.height}, 0);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

void BuildMissionPage(FrameId loading) {
    // A mission outside the table, or one without a name, gets an empty text instead of a failed
    // lookup.
    const MissionClientData* mission = s_mission < MISSIONS ? ConstMissionGetClientData(s_mission) : nullptr;
    FrameId name = CreateText(loading, 0x24000, CHILD_MISSION, u"Mission", 1,
                              mission && mission->name ? TextEncodeId(mission->name) : nullptr);
    FrameSetTextStyle(name, 8);
    const uint32_t white = 0xFFFFFFFF;
    FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, (void*)&white, nullptr);

    FrameId bar = FrameCreate(loading, 0x2100, CHILD_PROGRESS, UiCtlProgressActionProc, 0, nullptr);
    FrameSetLayer(bar, 1);
    FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, (void*)1, nullptr);

    // The loop relies on the stage and the remaining count having neighbouring child codes, 4 and
    // 5. A code put between them would get a text frame too.
    for (unsigned code = CHILD_STAGE; code <= CHILD_REMAINING; ++code) {
        FrameId text = CreateText(loading, code == CHILD_STAGE ? 0x80100 : 0x8100, code, nullptr, 1,
                                  TextEncodeId(TEXT_STAGE_IDLE));
        CtlSendValue89(text, TEXT_FONT_FLAGS);
    }

    FrameCreate(loading, 0x80, CHILD_STRIP, StripProc, 0, nullptr);

    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(BANNER_FILE, path);
    HGrTexture texture = GrTextureLoad(path, 0x30);
    const uint32_t op = 7, opFlags = 0x112;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, 0x20003e0, 0);
    FrameId banner = FrameCreate(loading, 0x100, CHILD_BANNER, CtlImgProc, 0, nullptr);
    CtlImgSetImage(banner, material, BANNER_SIZE, {1, 1}, {0, 0});
    HandleClose(material);
    HandleClose(texture);

    FrameSetForm(loading, u"Loading");
}

// The words are the mission, whether to capture the map, and a switch handed to the download
// tracking. The mission must be stored before the background is built, as BuildBackground reads it
// from s_mission.
void Create(FrameId loading, const uint32_t* words) {
    ASSERT_TEXT(!s_count++, "!count++");
    FrameSetMouseFlags(loading, 0, ~0u);
    // The old limit has to be read before the new one is set, or Destroy would restore the loading
    // rate. The windowed value stands for both modes when it is put back.
    s_savedFrameRate = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, METRIC_FRAME_RATE);
    SetFrameRate(LOADING_FRAME_RATE);
    FrameId server = CreateText(loading, 0, CHILD_SERVER, u"ServerIp", 2, nullptr);
    const uint32_t grey = 0xFF7F7F7F;
    FrameSendMsg(server, CTL_TEXT_MSG_SET_COLOR, (void*)&grey, nullptr);
    FrameSetTextStyle(server, 2);
    // Hidden until ShowServer has an address to fill in; being shown later serves as the mark that
    // this is done.
    FrameShow(server, 0);
    s_flags = FLAG_PAGE;
    s_mission = words[0];
    BuildBackground(loading, words[1] != 0);
    FrameRegisterMsg(loading, FRAME_MSG_UPDATE);
    DownloadCancelQueued();
    DownloadRequestManifest();
    // A key left from an earlier loading screen could equal the first new one, and Refresh would
    // then skip it.
    s_lastKey = 0;
    DownloadTrackStart(words[2] != 0, true);
    BuildMissionPage(loading);
}

// Undoes Create in what outlives the frame: the count, the frame rate, the download tracking and
// the registration for updates.
void Destroy(FrameId loading) {
    ASSERT_TEXT(!--s_count, "!--count");
    SetFrameRate(s_savedFrameRate);
    DownloadTrackStop();
    FrameUnregisterMsg(loading, FRAME_MSG_UPDATE);
}

// The address appears once the mission client knows it; its first byte is 0 until then.
void ShowServer(FrameId loading) {
    // Runs from every refresh until the address is known. The shown text then ends the work at the
    // first test.
    FrameId server = FrameGetChild(loading, CHILD_SERVER);
    if (!server || FrameIsShown(server)) return;
    IoAddress address;
    MissionCliGetServerAddr(&address);
    if (!(address.family & 0xFF)) return;
    char16_t text[32];
    IoAddrToString(&address, text, 32, 0);
    FrameSendMsg(server, CTL_TEXT_MSG_SET_CODED, (void*)TextEncode(TEXT_LITERAL, PARAM_STRING, text, 0u), nullptr);
    FrameShow(server, 1);
}

void Refresh(FrameId loading) {
    if (s_flags & FLAG_CLOSING) return;
    ShowServer(loading);
    unsigned key, percent, stage, bytes, rate, remaining;
    DownloadGetProgressEx(&key, &percent, &stage, &bytes, &rate, &remaining);
    unsigned now = TimeGetMs();
    // A refresh needs 100 ms since the last one and a changed key. An early return leaves both
    // saved values alone, so a change seen too soon is picked up by a later update. The unsigned
    // difference stays right when the clock wraps: from 0xFFFFFFF0 to 20 is 36 ms.
    if (now - s_lastRefreshMs < REFRESH_MS || key == s_lastKey) return;
    s_lastKey = key;
    s_lastRefreshMs = now;
    FrameSendMsg(FrameGetChild(loading, CHILD_PROGRESS), CTL_PROGRESS_MSG_SET_PERCENT, (void*)(uintptr_t)percent,
                 nullptr);
    FrameSendMsg(FrameGetChild(loading, CHILD_STAGE), CTL_TEXT_MSG_SET_CODED, (void*)ILd::StageText(stage, bytes, rate),
                 nullptr);
    // All bits set means the count is not known, and a fixed text takes the number's place.
    const CodedString* left =
        remaining == 0xFFFFFFFF ? TextEncodeId(TEXT_ALL) : TextEncode(TEXT_REMAINING, 1u, remaining, 0u);
    FrameSendMsg(FrameGetChild(loading, CHILD_REMAINING), CTL_TEXT_MSG_SET_CODED, (void*)left, nullptr);
}

// Places the bar first, as the two texts take their positions from it. On a 1024 x 768 frame the
// bar may be up to 819.2 wide, is centred, and starts at y = 16.
void Layout(FrameId loading, float width, float height) {
    FrameId bar = FrameGetChild(loading, CHILD_PROGRESS);
    Vec2 barSize = FrameGetPreferredSizeWithin(bar, {0.8f * width, 0});
    Vec2 barAt = {(width - barSize.x) / 2, height / 48};
    FrameSetRect(bar, barAt, barSize);

    FrameId stage = FrameGetChild(loading, CHILD_STAGE);
    Vec2 stageSize = FrameGetPreferredSizeWithin(stage, {width, height});
    Vec2 stageAt = {barAt.x, barAt.y + barSize.y + 4};
    FrameSetRect(stage, stageAt, stageSize);

    FrameId remaining = FrameGetChild(loading, CHILD_REMAINING);
    Vec2 remainingSize = FrameGetPreferredSizeWithin(remaining, {width, height});
    // Aligns the right edge of the remaining count with that of the bar.
    float remainingX = barAt.x + barSize.x - remainingSize.x;
    FrameSetRect(remaining, {remainingX, stageAt.y}, remainingSize);
    // On a narrow frame the two texts would overlap. The stage text has priority then, and the
    // remaining count is hidden until a layout gives it room.
    FrameShow(remaining, remainingX >= stageAt.x + stageSize.x);

    FrameSetRect(FrameGetChild(loading, CHILD_BANNER), {0, 0}, {width, height * BANNER_HEIGHT});
}

} // namespace

uint32_t ILd::RegionArt(uint32_t mission) {
    const MissionClientData* data = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    // Missing mission data and a region past the table both fall back to the first entry, so the
    // caller gets a usable file number in every case.
    if (!data || data->region >= REGIONS) {
        LogMsgA(LOG_TYPE_ERROR, "Ld: mission %u region %u outside the art table, the default art is shown", mission,
                data ? data->region : 0);
        return REGION_ART[0];
    }
    return REGION_ART[data->region];
}

// Turns the download's stage into a text. The stages are not consecutive, since 1 has no case, and
// an unlisted value asserts and gives null.
const CodedString* ILd::StageText(unsigned progress, unsigned bytes, unsigned bytesPerSecond) {
    switch (progress) {
    case STAGE_IDLE: return TextEncodeId(TEXT_STAGE_IDLE);
    case STAGE_DOWNLOADING: {
        unsigned kb = bytes / 1024;
        // Rounds to the nearest KB: 1535 bytes give 1 and 1536 give 2. The 64-bit sum keeps the
        // added 512 from overflowing at very high rates.
        unsigned rate = (unsigned)(((uint64_t)bytesPerSecond + 512) / 1024);
        if (kb < 1000) return TextEncode(TEXT_STAGE_KB, 1u, kb, 2u, rate, 0u);
        // The whole number and one decimal are passed separately and the rest is cut off. 2621440
        // bytes are 2560 KB, which gives 2 and 5. The step from KB to MB is 1000 here, matching
        // the limit of 1000 KB above.
        return TextEncode(TEXT_STAGE_MB, 1u, kb / 1000, 2u, (kb / 100) % 10, 3u, rate, 0u);
    }
    case STAGE_EXPANDING: return TextEncodeId(TEXT_STAGE_EXPANDING);
    case STAGE_COMPLETE: return TextEncodeId(TEXT_STAGE_COMPLETE);
    case STAGE_NO_SERVER: return TextEncodeId(TEXT_STAGE_NO_SERVER);
    }
    ASSERT_SWITCH(progress);
    return nullptr;
}

unsigned LdFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId loading = hdr->frameId;
    switch (hdr->msgId) {
    // The data points to a word that holds the address of the creation words, hence the two steps
    // to reach them.
    case FRAME_MSG_CREATE: Create(loading, (const uint32_t*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY: Destroy(loading); break;
    case FRAME_MSG_UPDATE: Refresh(loading); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(loading, layout.width, layout.height);
        break;
    }
    case FRAME_MSG_EX:
        s_flags |= FLAG_CLOSING;
        // Fades from opaque to clear in 1.5 seconds and then destroys the frame, which brings the
        // destroy message and with it the cleanup in Destroy.
        if (s_flags & FLAG_PAGE) FrameFadeOpacity(loading, 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY);
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}
