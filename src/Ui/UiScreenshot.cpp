/*
 * Takes a screenshot in two calls with a rendered frame between them. UiScreenshotPrepare stores
 * the current quality settings in s_saved and raises them; UiScreenshotTake picks a file name,
 * reads the back buffer, writes the image and then puts everything back. The static flags carry
 * what was changed from the first call to the second, and s_waitComplete marks the time between
 * them. Taking without preparing fails the assertion.
 */
#include "Ui/UiScreenshot.h"

#include "AgentView/AgentView.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Param/Param.h"

namespace {

constexpr unsigned FIRST_NUMBER = 1;
// Also the size of the table of used numbers, so 999 is its last index and 1000 serves as the
// "none free" result of the search.
constexpr unsigned NUMBERS = 1000; // 1 to 999
constexpr unsigned PATH_CHARS = 260;
constexpr unsigned SHOT_QUALITY = 3;
constexpr unsigned AV_PREF_SHADOWS = 0;
constexpr TextStringId TEXT_SAVED = 1862;
constexpr TextStringId TEXT_FAILED = 1863;
constexpr unsigned TEXT_PARAM_STRING = 7;
const unsigned DEVICE_MODES[] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

// The settings raised for the shot and restored afterwards. UiScreenshotPrepare fills it by
// position, so the order of the fields matters.
struct Quality {
    unsigned reflections, terrain, textureSetting;
    uint32_t shadows;
};

// Set from the end of the preparation to the end of the shot. While it is set, another key press
// is ignored; otherwise the raised settings would overwrite s_saved and stay for good.
bool s_waitComplete;
bool s_uiHidden;
bool s_viewsSuspended; // the agent views live with a map only
Quality s_saved;

void SetQuality(const Quality& quality) {
    MapSetPref(MAP_PREF_TEX_QUALITY, quality.terrain);
    MapSetPref(MAP_PREF_REFLECTIONS, quality.reflections);
    AvSetPref(AV_PREF_SHADOWS, quality.shadows);
    for (unsigned mode : DEVICE_MODES)
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_SETTING, quality.textureSetting);
    MapApplyTerrainPrefs();
}

// The number of "vdNNN.ext", or 0 when the three characters before the extension are not all digits.
unsigned NameNumber(const char16_t* path) {
    const char16_t* name = PathFindFilename(path);
    const char16_t* ext = PathFindExtension(name);
    // Keeps the loop from reading before the start of a short name.
    if (ext - name < 3) return 0;
    unsigned number = 0;
    // For "vd042.jpg" the number grows 0, 4, 42.
    for (const char16_t* c = ext - 3; c < ext; ++c) {
        if (*c < u'0' || *c > u'9') return 0;
        number = number * 10 + (unsigned)(*c - u'0');
    }
    return number;
}

void ShowSaved(const char16_t* path) {
    CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(TEXT_SAVED, TEXT_PARAM_STRING, path, 0u));
}

// Written at once rather than behind the caller's back, so that a disk that refuses the file (full) is known here
// and leaves no partial file to take the number.
bool SaveFile(const char16_t* path, uint8_t* const* bits, GrFormat format, ImgDims size) {
    ImgFileBytes bytes;
    if (!GrImageSave(&bytes, path, bits, nullptr, format, size, 1)) return false;
    if (OsWriteWholeFile(path, bytes.Ptr(), bytes.Count())) return true;
    LogMsg(LOG_TYPE_ERROR, u"Screenshot: %s not written", path);
    return false;
}

// The back buffer as a JPEG file, or as a 24-bit BMP file when asked or when the JPEG cannot be written; the chat
// tells when neither could.
void Save(char16_t* path, unsigned width, unsigned height) {
    ImgDims size = {width, height};
    uint8_t** source = GrImageAlloc(GR_FORMAT_ARGB8888, size, 1, nullptr);
    ASSERT_TEXT(source, "srcBits");
    ASSERT_TEXT(source[0], "srcBits[0]");
    const unsigned dims[2] = {width, height};
    GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, dims, source[0]);
    // The pixels were read as ARGB but are passed as XRGB, which has the same layout with the
    // fourth byte unused, so the back buffer's alpha does not count.
    if (!ParamGetFlag(PARAM_BMP) && SaveFile(path, source, GR_FORMAT_XRGB8888, size)) {
        GrImageFree(source);
        ShowSaved(path);
        return;
    }
    // Changes the caller's path in place, which must therefore hold PATH_CHARS characters; the
    // chat then names the file really written. The number is free for this extension too, because
    // the search pattern accepts any.
    PathSetExtension(path, PATH_CHARS, path, u".bmp");
    uint8_t** dest = GrImageAlloc(GR_FORMAT_RGB888, size, 1, nullptr);
    ASSERT_TEXT(dest, "dstBits");
    ASSERT_TEXT(dest[0], "dstBits[0]");
    GrImageBlt(dest, nullptr, GR_FORMAT_RGB888, source, nullptr, GR_FORMAT_ARGB8888, size, 1, 0);
    bool saved = SaveFile(path, dest, GR_FORMAT_RGB888, size);
    GrImageFree(dest);
    GrImageFree(source);
    if (saved)
        ShowSaved(path);
    else
        CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncodeId(TEXT_FAILED));
}

} // namespace

void UiScreenshotPrepare(bool keepUi) {
    if (s_waitComplete) return;
    if (!keepUi) {
        s_uiHidden = true;
        FrameSetCacheSuspended(0);
        s_viewsSuspended = MapIsCreated();
        if (s_viewsSuspended) AvSuspend();
    }
    FrameShowCursor(0);
    ModelSuppressImpostors(true);
    // Must be read before SetQuality below changes the same settings.
    s_saved = {MapGetPref(MAP_PREF_REFLECTIONS), MapGetPref(MAP_PREF_TEX_QUALITY),
               GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_SETTING), AvGetPref(AV_PREF_SHADOWS)};
    // Shadows are never lowered for the shot: a setting of 1 rises to 3, while 4 stays 4.
    Quality shot = {SHOT_QUALITY, SHOT_QUALITY, 0, s_saved.shadows > SHOT_QUALITY ? s_saved.shadows : SHOT_QUALITY};
    SetQuality(shot);
    s_waitComplete = true;
}

// Continues after the largest number found and leaves gaps alone: with 3 and 7 present the next is
// 8. Only once 999 is taken does it search for the lowest free number from 1. No file is created
// here, so repeated calls give the same path until one is saved.
bool UiScreenshotMakePath(unsigned chars, char16_t* path) {
    char16_t folder[PATH_CHARS];
    InGetUserDataPath(folder, PATH_CHARS);
    if (!folder[0]) return false; // no Documents folder: never the working folder's "Screens"
    PathAddFilename(folder, PATH_CHARS, folder, u"Screens");
    if (PathCreateDirectory(folder, PATH_CREATE_PARENTS)) return false;

    char16_t pattern[PATH_CHARS];
    PathAddFilename(pattern, PATH_CHARS, folder, u"vd???.???");
    TArray<PathFindEntry> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    bool used[NUMBERS] = {};
    unsigned largest = 0;
    for (unsigned i = 0; i < found.Count(); ++i) {
        unsigned number = NameNumber(found[i].path);
        if (number > largest) largest = number;
        // Names without a number land on index 0, which the search below never looks at.
        if (number < NUMBERS) used[number] = true;
    }
    unsigned next = largest + 1;
    if (next >= NUMBERS) {
        for (next = FIRST_NUMBER; next < NUMBERS && used[next]; ++next) {
        }
        if (next == NUMBERS) return false;
    }
    char16_t name[16];
    StrPrintf(name, 16, u"vd%03u.jpg", next);
    PathAddFilename(path, chars, folder, name);
    return true;
}

void UiScreenshotTake() {
    ASSERT(s_waitComplete);
    char16_t path[PATH_CHARS];
    if (!UiScreenshotMakePath(PATH_CHARS, path)) {
        CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncodeId(TEXT_FAILED));
    } else {
        unsigned width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
        unsigned height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
        if (width && height) Save(path, width, height);
    }
    if (s_uiHidden) {
        s_uiHidden = false;
        FrameSetCacheSuspended(1);
        // The map may have gone since the preparation, and the views with it, so both conditions
        // are needed.
        if (s_viewsSuspended && MapIsCreated()) AvResume();
        s_viewsSuspended = false;
    }
    FrameShowCursor(1);
    ModelSuppressImpostors(false);
    SetQuality(s_saved);
    s_waitComplete = false;
}
