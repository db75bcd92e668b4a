/*
 * Collects helpers shared by the agent views: action point lookup, model updates, angle wrapping,
 * a ray test against an upright cylinder, and logging. The action point functions share scratch
 * arrays in s_av, which have to be empty again after each use. Log lines go to the program's log
 * and also into a ring of the last 64, which AvSaveLog writes out oldest first.
 */
#include <cstdarg>

#include "AgentView/AgentViewLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

namespace IAgentView {

constexpr unsigned AV_LOG_CHARS = 256;
constexpr float AV_PI = 3.1415927f;
constexpr TextStringId AV_TEXT_CODED_LOG = 1864; // "{coded}: {text}"

// Fills the scratch array with the model's points of the id; the caller empties it.
static unsigned CollectActionPoints(HModel model, uint32_t id) {
    // A caller that forgets to empty the array trips this assert on the next lookup.
    TArray<Vec3>& s_actionPoints = s_av->actionPoints;
    ASSERT(!s_actionPoints.Count());
    ModelGetActionPoints(model, id, &s_actionPoints, &s_av->actionDirections);
    s_av->actionDirections.Trunc(0);
    return s_actionPoints.Count();
}

// Writes the point in either case: the first one found, or zero when the model has none with this
// id.
bool AvGetActionPoint(HModel model, uint32_t id, Vec3* point) {
    bool found = CollectActionPoints(model, id) != 0;
    *point = found ? s_av->actionPoints[0] : Vec3{0, 0, 0};
    s_av->actionPoints.Trunc(0);
    return found;
}

// All or nothing: with fewer than count points the output is left untouched, and points beyond
// count are ignored.
bool AvGetActionPoints(HModel model, uint32_t id, unsigned count, Vec3* points) {
    bool found = CollectActionPoints(model, id) >= count;
    for (unsigned i = 0; found && i < count; ++i)
        points[i] = s_av->actionPoints[i];
    s_av->actionPoints.Trunc(0);
    return found;
}

void AvModelUpdateInto(HModel model, float elapsed, uint32_t updateFlags, TArray<HGrModel>* models) {
    // Entries already in the array belong to earlier calls. Just the ones appended by this update
    // are replaced by duplicates, so a handle is not duplicated twice.
    const unsigned first = models->Count();
    ModelUpdate(model, elapsed, models, updateFlags);
    for (unsigned i = first; i < models->Count(); ++i)
        (*models)[i] = (HGrModel)HandleDuplicate((*models)[i]);
}

void AvAngleWrap(float* angle) {
    if (*angle > AV_PI)
        *angle -= 2 * AV_PI;
    else if (*angle < -AV_PI)
        *angle += 2 * AV_PI;
}

// On entry distance is the farthest hit accepted, on success the nearer crossing of the circle, in
// multiples of direction; on a miss it is unchanged. Heights grow downward, so zTop is the smaller
// value.
bool AvRayCylinder(float x, float y, float radius, float zTop, float zBottom, const Vec3& origin, const Vec3& direction,
                   float* distance) {
    const float circle[3] = {x, y, radius};
    const float point[2] = {origin.x, origin.y};
    const float dir[2] = {direction.x, direction.y};
    float t0, t1;
    if (!MathIntersectRayCircle(circle, point, dir, &t0, &t1)) return false;
    if (*distance < t0 && *distance < t1) return false;
    float z0 = origin.z + t0 * direction.z;
    float z1 = origin.z + t1 * direction.z;
    // Misses when both crossings lie above the top or both below the bottom. With top -100 and
    // bottom 0, crossings at -150 and -120 miss, while -150 and -50 hit because the ray passes
    // through the top.
    if ((zTop >= z0 && zTop >= z1) || (z0 >= zBottom && z1 >= zBottom)) return false;
    *distance = t0 < t1 ? t0 : t1;
    return true;
}

// The agent views' own lines, newest last, kept for AvSaveLog: a report of what went wrong with a view is the
// views' log without the rest of the program's.
constexpr unsigned AV_LOG_LINES = 64;
// The slot at next is written next; once count reaches 64 that slot also holds the oldest line,
// which is then overwritten.
struct AvLogRing {
    char16_t lines[AV_LOG_LINES][AV_LOG_CHARS];
    unsigned next;
    unsigned count;
};
static AvLogRing s_logRing;

static void Remember(const char16_t* text) {
    StrCopy(s_logRing.lines[s_logRing.next], text, AV_LOG_CHARS);
    s_logRing.next = (s_logRing.next + 1) % AV_LOG_LINES;
    if (s_logRing.count < AV_LOG_LINES) ++s_logRing.count;
}

void AvLogf(int type, const char* format, ...) {
    char text[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfVA(text, AV_LOG_CHARS, format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in the finished text is not read as a format
    // again.
    LogMsgA(type, "%s", text);
    char16_t wide[AV_LOG_CHARS];
    StrFromUtf8(wide, AV_LOG_CHARS, text);
    Remember(wide);
}

// The decode may finish later, so the log type travels as the parameter itself.
static void LogDecoded(void* param, const char16_t* text) {
    LogMsg((int)(intptr_t)param, u"%s", text);
    Remember(text);
}

void AvLogCoded(int type, const CodedString* coded, const char* format, ...) {
    char text[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfVA(text, AV_LOG_CHARS, format, args);
    va_end(args);
    char16_t wide[AV_LOG_CHARS];
    // Widens up to and including the terminator. The cast prevents sign extension where char is
    // signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (unsigned i = 0; i < AV_LOG_CHARS; ++i)
        if (!(wide[i] = (uint8_t)text[i])) break;
    // The line enters the ring when its decode completes, so it can stand after lines logged
    // later.
    TextDecode(TextEncode(AV_TEXT_CODED_LOG, 10, coded, 8, wide, 0), LogDecoded, (void*)(intptr_t)type);
}

} // namespace IAgentView

using namespace IAgentView;

void AvSaveLog(const char16_t* fileName) {
    unsigned error = 0;
    HFile file = FileOpen(fileName, FILE_OPEN_WRITE | FILE_OPEN_CUT, &error);
    if (!file) {
        LogMsg(LOG_TYPE_ERROR, u"AgentView log: cannot write %s (error %u)", fileName, error);
        return;
    }
    TArray<uint8_t> bytes;
    // A UTF-16 unit needs at most three bytes in UTF-8; the extra byte leaves room for the
    // newline.
    char line[AV_LOG_CHARS * 3 + 1];
    for (unsigned i = 0; i < s_logRing.count; ++i) {
        // Starts at the oldest line. With next 3 and count 3 the first index is 64 % 64 = 0; with
        // a full ring and next 5 it is 5.
        unsigned index = (s_logRing.next + AV_LOG_LINES - s_logRing.count + i) % AV_LOG_LINES;
        unsigned count = StrToUtf8(line, arrsize(line), s_logRing.lines[index]);
        line[count++] = '\n';
        bytes.AddBytes(line, count);
    }
    // An empty log still empties the file.
    static const uint8_t nothing = 0;
    FileWrite(file, bytes.Count() ? bytes.Ptr() : &nothing, bytes.Count());
    HandleClose(file);
    AvLogSaved();
}
