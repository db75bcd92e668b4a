/*
 * Turns pointer movement and received knots into fading strokes and pings on the compass, and
 * sends the player's own knots out in batches. Strokes keep their knots in world coordinates;
 * CanvasUpdate ages them, projects them for the current centre and heading, and rewrites the one
 * dynamic ribbon model that shows them. Pings own two models each and are aged and recoloured in
 * the same update. A local stroke runs start, continue, end, and its packed knots wait in the
 * outgoing list until the update's send countdown runs out. CanvasContent only lists the finished
 * models, so CanvasUpdate must run for anything to move or expire.
 */
#include <algorithm>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Sound/Snd.h"
#include "Ui/Game/Compass/CompassLocal.h"

using namespace ICompass;

namespace {

constexpr uint32_t ART_STROKE = 50465, ART_PING_DOT = 50468, ART_PING_RING = 49225, SOUND_PING = 63533;
constexpr uint32_t STROKE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t WHITE = 0xFFFFFFFF, RED = 0xFFFF0000, PATH_COLOR = 0xFFFFFF20;
// At one knot per SAMPLE_MS and one send per SEND_MS, a steadily drawn stroke gathers about 250 /
// 25 = 10 knots for each send.
constexpr unsigned STROKE_LAYER = 4, PING_LAYER = 8, PINGS = 8, SAMPLE_MS = 25, SEND_MS = 250;
constexpr float KNOT_SECONDS = 5, PING_SECONDS = 3, HALF_WIDTH = 1.92f, DOT_SCALE = 19.2f;
// Bound counts a stroke with any other owner as received, and only such strokes are dropped to
// keep the limits.
constexpr int32_t OWNER_LOCAL = 0, OWNER_PATH = -1;

// The field order and sizes must match STROKE_FVF: position, packed colour, one pair of texture
// coordinates.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// The caller owns the returned material and closes it once a model has been made from it, as the
// texture's handle is closed here after the material is made.
HGrMaterial Material(uint32_t art, uint32_t loadFlags, uint32_t op, uint32_t opFlags, unsigned sort) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    HGrTexture texture = GrTextureLoad(path, loadFlags);
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, MATERIAL_FLAGS, sort);
    HandleClose(texture);
    return material;
}

// The result points into the strokes array, so adding or removing a stroke makes it stale.
Stroke* Find(Canvas* canvas, int32_t owner, uint32_t id) {
    for (Stroke& stroke : canvas->strokes)
        if (stroke.owner == owner && stroke.id == id) return &stroke;
    return nullptr;
}

Stroke* Add(Canvas* canvas, int32_t owner, uint32_t id, uint32_t color) {
    canvas->strokes.push_back({owner, id, color, {}});
    return &canvas->strokes.back();
}

// A local stroke's id goes back to the end of the free list, including ids that came from nextId
// when the list was empty. Later strokes shift down by one, so a loop that removes must look at
// the same index again.
void Remove(Canvas* canvas, size_t index) {
    if (canvas->strokes[index].owner == OWNER_LOCAL) canvas->freeIds.push_back(canvas->strokes[index].id);
    canvas->strokes.erase(canvas->strokes.begin() + (ptrdiff_t)index);
}

// The knots of received strokes that may live at once: the oldest received strokes go first.
bool Bound(Canvas* canvas) {
    // The knot total includes the local stroke and the path, but those are never dropped. The loop
    // can therefore end at the end of the array with the knot limit still passed. Since strokes
    // are appended as they arrive, walking from the front meets the oldest first. A stroke pointer
    // held by the caller is stale once this returns true.
    auto received = [](const Stroke& s) { return s.owner != OWNER_LOCAL && s.owner != OWNER_PATH; };
    size_t strokes = 0, knots = 0;
    for (const Stroke& stroke : canvas->strokes) {
        strokes += received(stroke);
        knots += stroke.knots.size();
    }
    bool dropped = false;
    for (size_t i = 0; i < canvas->strokes.size() && (strokes > MAX_RECEIVED_STROKES || knots > MAX_KNOTS);) {
        if (!received(canvas->strokes[i])) {
            ++i;
            continue;
        }
        knots -= canvas->strokes[i].knots.size();
        --strokes;
        Remove(canvas, i);
        dropped = true;
    }
    return dropped;
}

// An agent of 0 makes a ping fixed at its place; any other agent makes one that follows. While
// PINGS of them live, a new one is dropped silently.
void StartPing(Canvas* canvas, Vec2 place, uint32_t color, AgentId agent) {
    if (canvas->pings.size() >= PINGS) return;
    const MathRect& r = canvas->rect;
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    Ping ping = {0, agent, color, nullptr, nullptr, place, nullptr, agent != 0};
    HGrMaterial dot = Material(ART_PING_DOT, 32, 4, 0x19A, 0);
    ping.dot = GrModelCreateQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0, 1, dot);
    HandleClose(dot);
    HGrMaterial ring = Material(ART_PING_RING, 32, 4, 0x99A, 0);
    // The ring model is a fixed disc over the compass face; it never moves or grows. UpdatePings
    // makes the ring seem to do so by changing the texture transform.
    ping.ring = GrBuildDiscModel({w / 2, h / 2, 0}, FACE_RADIUS * std::min(w, h), 16, 1, ring);
    HandleClose(ring);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, r.y0, 0});
    GrModelSetTransform(ping.ring, 0);
    GrModelSetLayer(ping.dot, 6);
    GrModelSetLayer(ping.ring, 6);
    // A ping started while the frame is hidden is still kept and aged, only without a sound, which
    // is why ClosePing checks that handle.
    if (FrameIsVisible(canvas->frameId)) {
        char16_t sound[FILE_ID_PATH_CHARS];
        FileIdToPath(SOUND_PING, sound);
        ping.sound = SndPlay(sound, 0);
    }
    canvas->pings.push_back(ping);
    FrameInvalidate(canvas->frameId);
}

void ClosePing(Ping* ping) {
    HandleClose(ping->dot);
    HandleClose(ping->ring);
    if (ping->sound) HandleClose(ping->sound);
}

void UpdatePings(Canvas* canvas, Vec2 centre, Vec2 dir, float seconds) {
    bool removed = false;
    for (size_t i = 0; i < canvas->pings.size();) {
        Ping& ping = canvas->pings[i];
        ping.age += seconds;
        // A following ping also ends as soon as its agent is no longer valid, before its position
        // is asked for. After the erase the reference is stale and index i holds the next ping, so
        // i is not advanced.
        if (ping.age > PING_SECONDS || (ping.follow && !AvValidate(ping.agent))) {
            ClosePing(&ping);
            canvas->pings.erase(canvas->pings.begin() + (ptrdiff_t)i);
            removed = true;
            continue;
        }
        float k = 1;
        if (ping.follow) {
            AvPoint position;
            AvGetPosition(&position, ping.agent);
            ping.place = {position.x, position.y};
            // Doubling the texture scale draws the ring of a following ping at half the size.
            k = 2;
        }
        // The ring pulses once a second, fading as it grows. At age 1.5, f is 0.5 and fade is
        // 0.75, so an alpha of 255 becomes 191.
        float f = std::fmod(ping.age, 1.0f), fade = 1 - f * f, alpha = (float)(ping.color >> 24);
        uint32_t ringColor = (uint32_t)std::floor(alpha * fade) << 24 | (ping.color & 0xFFFFFF);
        GrModelSetColor(ping.ring, &ringColor);
        // In the first second the ring grows to full size, in later ones to 0.4 of it. At age 0.5
        // g is 0.5 and the texture is scaled by 2; at age 1.5 g is 0.2 and the scale is 5. The
        // floor of 0.001 keeps the division below from meeting zero at the start of a pulse.
        float g = std::max(ping.age > 1 ? f * 0.4f : f, 0.001f);
        // The offset from the centre, in face units, is split into a part along the heading (v)
        // and one across it (u), so dir has to be a unit vector. With dir (0, 1), u is -dx and v
        // is dy.
        float dx = (ping.place.x - centre.x) / FACE_UNITS, dy = (ping.place.y - centre.y) / FACE_UNITS;
        float u = dy * dir.x - dx * dir.y, v = dx * dir.x + dy * dir.y;
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, k / g);
        // Together the three steps scale the texture about the ping's place instead of the disc's
        // middle: the coordinate 0.5 - u/2 is the one that lands on the texture's centre.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-0.5f + u / 2, -0.5f + v / 2, 0});
        GrModelSetLocalTransform(ping.ring, 0);
        Vec2 p = WorldToCompass(canvas->rect, centre, dir, ping.place, STROKE_RADIUS);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {DOT_SCALE, DOT_SCALE, DOT_SCALE},
                                  {p.x, p.y + canvas->rect.y0, 0});
        GrModelSetTransform(ping.dot, 0);
        // The dot stays at full strength for two seconds and fades during the third, while the
        // ring fades in each pulse.
        uint32_t dotColor = (uint32_t)std::floor(ping.age <= 2 ? alpha : alpha * fade) << 24 | (ping.color & 0xFFFFFF);
        GrModelSetColor(ping.dot, &dotColor);
        ++i;
    }
    if (removed) FrameInvalidate(canvas->frameId);
}

// Each batch goes out under localId, so the id must not change while knots wait; CanvasStartStroke
// refuses a new stroke until this has emptied the list.
void Send(Canvas* canvas) {
    for (size_t first = 0; first < canvas->outgoing.size(); first += CHAR_COMPASS_KNOTS) {
        unsigned count = (unsigned)std::min<size_t>(CHAR_COMPASS_KNOTS, canvas->outgoing.size() - first);
        CharCliSendCompassDrawing(canvas->localId, count, canvas->outgoing.data() + first);
    }
    canvas->outgoing.clear();
}

void Queue(Canvas* canvas, Vec2 world) {
    // World units become signed 16-bit texel counts, x in the low half and y in the high half. The
    // step through uint16_t stops a negative x from spreading its sign into y: texels (-1, 2) pack
    // to 0x0002FFFF.
    auto texel = [](float units) { return (uint32_t)(uint16_t)(int16_t)std::lround(units / TEXEL); };
    canvas->outgoing.push_back(texel(world.x) | texel(world.y) << 16);
}

// The ribbon of every visible stroke: Catmull-Rom samples at each knot and three between, two vertices each.
void BuildRibbon(Canvas* canvas) {
    Ribbon& ribbon = canvas->ribbon;
    const MathRect& r = canvas->rect;
    float w = r.x1 - r.x0, h = r.y1 - r.y0, rim = STROKE_RADIUS * w;
    unsigned knots = (unsigned)ribbon.points.size(), strokes = (unsigned)ribbon.counts.size();
    // A stroke of n knots gives 4(n - 1) + 1 samples of two vertices, joined by 4(n - 1) quads of
    // six indices. Two knots give 10 vertices and 24 indices. The loops below must write exactly
    // these counts, so a change to the number of samples has to be made here too.
    unsigned vertexCount = knots ? 2 * (knots + 3 * (knots - strokes)) : 0, indexCount = 24 * (knots - strokes);
    Vertex* vertex = (Vertex*)GrDynasetLockVertices(canvas->strokeSet, vertexCount);
    uint16_t* index = GrDynasetLockIndices(canvas->strokeSet, indexCount);
    unsigned first = 0, written = 0;
    for (unsigned s = 0; s < strokes; ++s) {
        unsigned n = ribbon.counts[s];
        const Vec2* p = ribbon.points.data() + first;
        Vec2 previous = {0, 0};
        bool started = false;
        for (unsigned i = 0; i < n; ++i) {
            // A missing neighbour at either end is replaced by the nearest knot, so the curve
            // passes through the first and last knots as well.
            Vec2 q0 = p[i ? i - 1 : i], q1 = p[i], q2 = p[i + 1 < n ? i + 1 : i], q3 = i + 2 < n ? p[i + 2] : q2;
            Vec2 a = {(3 * q1.x + q3.x - q0.x - 3 * q2.x) / 2, (3 * q1.y + q3.y - q0.y - 3 * q2.y) / 2};
            Vec2 b = {2 * q2.x + q0.x - (5 * q1.x + q3.x) / 2, 2 * q2.y + q0.y - (5 * q1.y + q3.y) / 2};
            Vec2 c = {(q2.x - q0.x) / 2, (q2.y - q0.y) / 2};
            uint32_t color = (ribbon.colors[s] & 0xFFFFFF) | (uint32_t)std::floor(ribbon.intensity[first + i] * 255)
                                                                 << 24;
            // The last knot has no segment after it and gives just its own point at t = 0.
            unsigned samples = i + 1 < n ? 4 : 1;
            for (unsigned k = 0; k < samples; ++k) {
                float t = 0.25f * k;
                Vec2 point = {((a.x * t + b.x) * t + c.x) * t + q1.x, ((a.y * t + b.y) * t + c.y) * t + q1.y};
                Vec2 tangent = {(3 * a.x * t + 2 * b.x) * t + c.x, (3 * a.y * t + 2 * b.y) * t + c.y};
                // The curve can bulge past the rim between two knots that lie within it, so
                // samples between knots are pulled back to the rim. At k = 0 the point is the knot
                // itself, already placed with STROKE_RADIUS.
                if (k) {
                    float dx = point.x - w / 2, dy = point.y - h / 2, d2 = dx * dx + dy * dy;
                    if (d2 > rim * rim) {
                        float scale = rim / std::sqrt(d2);
                        point = {w / 2 + dx * scale, h / 2 + dy * scale};
                    }
                }
                // This holds the squared length, which MathRecipSqrt replaces with its reciprocal
                // root. Coinciding knots, such as the two a stroke starts with, give a zero
                // tangent; the test skips them, and the ribbon has no width there.
                float length = tangent.x * tangent.x + tangent.y * tangent.y;
                if (length > 0) {
                    MathRecipSqrt(&length);
                    tangent = {tangent.x * length, tangent.y * length};
                }
                // When the direction turns by more than a right angle, the tangent is reversed so
                // that the left and right vertices keep their sides and the quad does not cross
                // itself.
                if (tangent.x * previous.x + tangent.y * previous.y < 0) tangent = {-tangent.x, -tangent.y};
                previous = tangent;
                // The texture's v runs from 0 at the first sample to 0.5 at the last and stays at
                // 0.25 between, so the ends get their own part of the art and the body repeats one
                // line of it.
                float v = i == 0 && k == 0 ? 0 : i + 1 == n ? 0.5f : 0.25f;
                Vec2 o = {-tangent.y * HALF_WIDTH, tangent.x * HALF_WIDTH};
                *vertex++ = {point.x - o.x, point.y - o.y, 0, color, 0, v};
                *vertex++ = {point.x + o.x, point.y + o.y, 0, color, 0.5f, v};
                // The first sample of a stroke has no pair before it to join, which keeps separate
                // strokes unconnected. The vertex number runs on through all strokes and is stored
                // in 16 bits, so the whole ribbon must stay within 65536 vertices.
                if (started) {
                    uint16_t A = (uint16_t)(written - 2), B = (uint16_t)(written - 1), C = (uint16_t)written,
                             D = (uint16_t)(written + 1);
                    const uint16_t quad[6] = {A, C, B, B, C, D};
                    index = std::copy(quad, quad + 6, index);
                }
                started = true;
                written += 2;
            }
        }
        first += n;
    }
    GrDynasetUnlockIndices(canvas->strokeSet);
    float bound = knots ? 256 : 0;
    GrDynasetUnlockVertices(canvas->strokeSet, {0, 0, 0}, {bound, bound, bound});
}

} // namespace

Canvas* ICompass::CanvasCreate(FrameId frameId, const MathRect& rect) {
    Canvas* canvas = new Canvas;
    canvas->frameId = frameId;
    canvas->rect = rect;
    // Ids are taken from the front and returned at the back, so a released id rests as long as
    // possible before it is used again.
    for (uint32_t id = LOCAL_STROKE_IDS; id-- > 0;)
        canvas->freeIds.push_back(id);
    canvas->strokeSet = GrDynasetCreate(STROKE_FVF, 0);
    HGrMaterial material = Material(ART_STROKE, 16, 4, 0x1E2, 4);
    HGrGeoset geoset = (HGrGeoset)canvas->strokeSet;
    canvas->strokeModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(material);
    GrModelSetLayer(canvas->strokeModel, 6);
    // The vertical offset is taken from the rectangle once, here; the knots are then laid out
    // relative to it.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, rect.y0, 0});
    GrModelSetTransform(canvas->strokeModel, 0);
    // Without this the first update would measure its time step from the field's earlier value and
    // age things wrongly.
    canvas->lastUpdate = TimeGetMs();
    return canvas;
}

void ICompass::CanvasFree(Canvas* canvas) {
    for (Ping& ping : canvas->pings)
        ClosePing(&ping);
    HandleClose(canvas->strokeModel);
    HandleClose(canvas->strokeSet);
    delete canvas;
}

void ICompass::CanvasStartStroke(Canvas* canvas, Vec2 point) {
    if (!canvas->outgoing.empty()) return; // the last stroke's knots still wait for their send
    if (canvas->freeIds.empty()) {
        canvas->localId = canvas->nextId++;
    } else {
        canvas->localId = canvas->freeIds.front();
        canvas->freeIds.pop_front();
    }
    Vec2 w = CompassToWorld(canvas->rect, point);
    Stroke* stroke = Add(canvas, OWNER_LOCAL, canvas->localId, WHITE);
    // The first knot marks the start; the second is the loose end that follows the pointer until
    // the next sample is due.
    stroke->knots = {{0, 0, w.x, w.y}, {0, 0, w.x, w.y}};
    canvas->lastSample = TimeGetMs();
    canvas->drawing = true;
}

void ICompass::CanvasContinueStroke(Canvas* canvas, Vec2 point) {
    // The stroke can be gone though the button is still held: CanvasUpdate removes it once its
    // knots have all expired, and the rest of the drag then does nothing.
    Stroke* stroke = canvas->drawing ? Find(canvas, OWNER_LOCAL, canvas->localId) : nullptr;
    if (!stroke) return;
    Vec2 w = CompassToWorld(canvas->rect, point);
    unsigned now = TimeGetMs();
    // Within SAMPLE_MS of the last sample the loose end is merely moved, and nothing is queued.
    // The unsigned difference stays right when the clock wraps.
    if (now - canvas->lastSample <= SAMPLE_MS) {
        stroke->knots.back().x = w.x;
        stroke->knots.back().y = w.y;
        return;
    }
    canvas->lastSample = now;
    // The start point is queued only when the first real sample comes, ahead of that sample. A
    // click thus leaves the list empty until CanvasEndStroke, which tells the two apart by it.
    if (canvas->outgoing.empty() && stroke->knots.size() == 2) Queue(canvas, {stroke->knots[0].x, stroke->knots[0].y});
    stroke->knots.push_back({0, 0, w.x, w.y});
    Queue(canvas, w);
}

void ICompass::CanvasEndStroke(Canvas* canvas, Vec2 point) {
    Stroke* stroke = canvas->drawing ? Find(canvas, OWNER_LOCAL, canvas->localId) : nullptr;
    canvas->drawing = false;
    if (!stroke) return;
    Vec2 w = CompassToWorld(canvas->rect, point);
    stroke->knots.back().x = w.x;
    stroke->knots.back().y = w.y;
    Queue(canvas, w);
    // With no sample taken, the end point is the single queued knot. It is still sent under
    // localId, and CanvasReceiveKnots turns a lone knot of an unknown stroke into a ping.
    if (stroke->knots.size() < 3 && canvas->outgoing.size() == 1) {
        // A click: a ping here and at the receivers, no stroke.
        StartPing(canvas, w, RED, 0);
        Remove(canvas, (size_t)(stroke - canvas->strokes.data()));
    }
}

void ICompass::CanvasReceiveKnots(Canvas* canvas, uint32_t owner, uint32_t id, unsigned count, const int32_t* knots) {
    Stroke* stroke = Find(canvas, (int32_t)owner, id);
    if (!stroke && count == 1) return StartPing(canvas, {knots[0] * TEXEL, knots[1] * TEXEL}, RED, 0);
    if (!stroke) stroke = Add(canvas, (int32_t)owner, id, WHITE);
    unsigned now = TimeGetMs();
    for (unsigned i = 0; i < count; ++i)
        stroke->knots.push_back({now + SAMPLE_MS * (i + 1), 0, knots[2 * i] * TEXEL, knots[2 * i + 1] * TEXEL});
    // The log entry is written once per canvas, however often strokes are dropped later.
    if (Bound(canvas) && !canvas->warned) {
        LogMsgA(LOG_TYPE_ERROR, "Compass: received strokes beyond %u strokes or %u knots dropped", MAX_RECEIVED_STROKES,
                MAX_KNOTS);
        canvas->warned = true;
    }
}

void ICompass::CanvasReceivePing(Canvas* canvas, const int32_t* knot, uint32_t color) {
    StartPing(canvas, {knot[0] * TEXEL, knot[1] * TEXEL}, color, 0);
}

// The agent must not be 0, or the ping would stay at the world's origin. The place given here is a
// filler that UpdatePings replaces with the agent's position.
void ICompass::CanvasPingAgent(Canvas* canvas, AgentId agent) {
    StartPing(canvas, {0, 0}, RED, agent);
}

// Replaces the path shown before. Each point takes four floats, of which the first two are used,
// and points past MAX_KNOTS are ignored. A count of 0 leaves a stroke without knots, which the
// next update removes, so it clears the path.
void ICompass::CanvasShowPath(Canvas* canvas, unsigned count, const float* points) {
    if (Stroke* path = Find(canvas, OWNER_PATH, (uint32_t)OWNER_PATH))
        canvas->strokes.erase(canvas->strokes.begin() + (path - canvas->strokes.data()));
    Stroke* path = Add(canvas, OWNER_PATH, (uint32_t)OWNER_PATH, PATH_COLOR);
    unsigned now = TimeGetMs();
    // The knots share one time and age, so the path appears whole and fades as one.
    for (unsigned i = 0; i < std::min(count, MAX_KNOTS); ++i)
        path->knots.push_back({now, 0, points[4 * i], points[4 * i + 1]});
}

void ICompass::CanvasUpdate(Canvas* canvas, Vec2 centre, Vec2 dir) {
    unsigned now = TimeGetMs(), dt = now - canvas->lastUpdate;
    UpdatePings(canvas, centre, dir, dt / 1000.0f);
    if (canvas->sendCountdown > dt) {
        canvas->sendCountdown -= dt;
    } else {
        canvas->sendCountdown = SEND_MS - std::min(canvas->sendCountdown, SEND_MS);
        if (!canvas->outgoing.empty()) Send(canvas);
    }
    canvas->lastUpdate = now;
    Ribbon& ribbon = canvas->ribbon;
    ribbon.points.clear();
    ribbon.intensity.clear();
    ribbon.colors.clear();
    ribbon.counts.clear();
    for (size_t s = 0; s < canvas->strokes.size();) {
        Stroke& stroke = canvas->strokes[s];
        bool replayed = stroke.owner != OWNER_LOCAL;
        size_t expired = 0;
        for (Knot& knot : stroke.knots) {
            knot.age += dt / 1000.0f;
            // Knots are appended with age 0 and age at the same rate, so the oldest stand in front
            // and the number expired is also the length of the prefix to erase.
            expired += knot.age > KNOT_SECONDS;
        }
        stroke.knots.erase(stroke.knots.begin(), stroke.knots.begin() + (ptrdiff_t)expired);
        if (stroke.knots.empty()) {
            Remove(canvas, s);
            continue;
        }
        // A single knot makes no line; leaving it out also keeps the counts that BuildRibbon works
        // out valid.
        if (stroke.knots.size() > 1) {
            for (const Knot& knot : stroke.knots) {
                ribbon.points.push_back(WorldToCompass(canvas->rect, centre, dir, {knot.x, knot.y}, STROKE_RADIUS));
                // The signed difference is positive for a received knot whose moment has not come.
                // One 10 ms ahead has intensity 0.6, and one more than 25 ms ahead falls below
                // zero and is clamped to invisible. After that, as for local knots from the start,
                // it fades with age: 0.75 at 2.5 s.
                float ahead = (float)(int32_t)(knot.time - now), fade = knot.age / KNOT_SECONDS;
                float intensity = replayed && ahead > 0 ? 1 - ahead / SAMPLE_MS : 1 - fade * fade;
                ribbon.intensity.push_back(std::max(intensity, 0.0f));
            }
            ribbon.colors.push_back(stroke.color);
            ribbon.counts.push_back((unsigned)stroke.knots.size());
        }
        ++s;
    }
    // Runs even when nothing is left to show, since the vertices of the last stroke would
    // otherwise stay in the model.
    BuildRibbon(canvas);
}

// Strokes share one model whose vertices are rewritten in place, so they never change this list.
// Pings add and remove models, which is why StartPing and UpdatePings invalidate the frame.
void ICompass::CanvasContent(const Canvas& canvas, FrameId frameId) {
    FrameAddModels(frameId, 1, &canvas.strokeModel, STROKE_LAYER);
    for (const Ping& ping : canvas.pings) {
        FrameAddModels(frameId, 1, &ping.ring, PING_LAYER);
        FrameAddModels(frameId, 1, &ping.dot, PING_LAYER);
    }
}
