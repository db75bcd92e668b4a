// What the compass's files share: its geometry, the frame's components and the pulse (Compass.cpp the frame,
// CompassRing.cpp the command-flag ring, CompassFlags.cpp the flags, CompassCanvas.cpp strokes and pings,
// CompassGround.cpp ground and face, CompassMarker.cpp markers, CompassTarget.cpp dots and quest marker,
// CompassEffect.cpp the pulse).
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "Base/Rtl/RtlMath.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Math/Math.h"
#include "Engine/Sound/Snd.h"
#include "Ui/Game/Compass/Compass.h"

namespace ICompass {

// The face shows 4500 world units around the centre within 0.40625 of the compass size; strokes and pings stay
// within 0.375.
constexpr float FACE_RADIUS = 0.40625f, STROKE_RADIUS = 0.375f, FACE_UNITS = 4500;
constexpr float SCALE = FACE_RADIUS / FACE_UNITS, INV_SCALE = FACE_UNITS / FACE_RADIUS;
// The frame keeps its height at this multiple of its width: the ring reaches below the face.
constexpr float ASPECT = 1.1f;
constexpr unsigned FLAG_NONE = AI_COMMAND_FLAGS, RING_BUTTONS = 4, LOCAL_STROKE_IDS = 8;

// Measure and layout of a frame W x H: the size kept, and the face's rectangle (discSize the ring's side).
Vec2 Measure(float width, float height);
MathRect Layout(float width, float height, float* discSize);
// The compass point of a world point, relative to (x0, y0) of rect, put onto the rim of the radius when beyond it.
Vec2 WorldToCompass(const MathRect& rect, Vec2 centre, Vec2 dir, Vec2 world, float radius);
// The world point of a frame point, about the player's displayed position under the current orientation.
Vec2 CompassToWorld(const MathRect& rect, Vec2 point);
bool InsideFace(const MathRect& rect, Vec2 point);
// (0, 1) under the fixed-orientation preference, else the camera's direction (last, when the camera gives none).
Vec2 Orientation(Vec2 viewDir);

// The hero of flag 1-7: its entry in the hero table (fatal when missing).
const HeroEntry& FlagHero(unsigned flag);
bool FlagPlaced(unsigned flag);
bool AnyFlagPlaced();
bool FlagAvailable(unsigned flag);

// The ring of command-flag buttons below the face.
struct Ring {
    unsigned hoverButton = FLAG_NONE;
    unsigned tipState = 7;
    bool clearHover = false;
    Vec2 size = {};
    HFrameImageList buttonImages = nullptr; // the frame's list, duplicated
    HGrModel model = nullptr;
};
struct RingHit {
    unsigned button; // 0-3, FLAG_NONE
    bool clear;
    bool unavailable;
};
Ring* RingCreate(Vec2 size, HFrameImageList buttonImages);
void RingResize(Ring* ring, Vec2 size);
void RingFree(Ring* ring);
// The button or clear region under a frame point.
RingHit RingHitTest(const Ring& ring, Vec2 point);
// Whether a point is on the ring: on a button, the clear button or in the ring's band.
bool RingOver(const Ring& ring, Vec2 point);
void RingHover(Ring* ring, FrameId frameId, Vec2 point);
void RingLeave(Ring* ring, FrameId frameId);
void RingContent(Ring* ring, FrameId frameId, unsigned armed);

// The placed flags' icons, one slot a flag, as the server echoes them.
struct FlagSlot {
    HGrModel model;
    Vec2 point;
};
struct Flags {
    FlagSlot slots[AI_COMMAND_FLAGS] = {};
    HFrameImageList images = nullptr; // the frame's flag icon list, duplicated
};
void FlagsInit(Flags* flags, HFrameImageList images);
void FlagsFree(Flags* flags);
// Sends the position of a flag (+inf, +inf: cleared).
void FlagSend(unsigned flag, const AgentPoint& point);
// Clears flag 0-7, or every placed flag for FLAG_NONE.
void FlagsClear(unsigned flag);
// A flag moved on the server (agent 0: the henchmen flag); onMarker picks the icon's marker variant.
void FlagsMoved(Flags* flags, FrameId frameId, AgentId agent, const CharMapPoint& point, bool onMarker);
void FlagsUpdate(Flags* flags, const MathRect& rect, Vec2 centre, Vec2 dir);
void FlagsContent(const Flags& flags, FrameId frameId);

// Strokes that players draw on the face, pings and a shown path. Received strokes are bounded: 16-bit ribbon
// indices hold 8192 knots.
constexpr unsigned MAX_RECEIVED_STROKES = 64, MAX_KNOTS = 4096;
struct Knot {
    uint32_t time; // ms at which a replayed knot shows
    float age;     // seconds
    float x, y;    // world
};
struct Stroke {
    int32_t owner; // 0 drawn here, -1 the shown path, else the sender
    uint32_t id;
    uint32_t color;
    std::vector<Knot> knots;
};
struct Ping {
    float age;
    AgentId agent; // followed when nonzero
    uint32_t color;
    HGrModel dot, ring;
    Vec2 place;
    HSound sound;
    bool follow;
};
// What one frame draws of the strokes, reused between frames.
struct Ribbon {
    std::vector<Vec2> points;
    std::vector<float> intensity;
    std::vector<uint32_t> colors;
    std::vector<unsigned> counts;
};
struct Canvas {
    FrameId frameId = 0;
    MathRect rect = {};
    HGrDynaset strokeSet = nullptr;
    HGrModel strokeModel = nullptr;
    std::deque<uint32_t> freeIds;
    uint32_t nextId = LOCAL_STROKE_IDS;
    unsigned lastSample = 0, lastUpdate = 0;
    bool drawing = false;
    uint32_t localId = 0;
    std::vector<Ping> pings;
    std::vector<Stroke> strokes;
    std::vector<uint32_t> outgoing; // knots as the message packs them: x in the low 16 bits, y in the high
    unsigned sendCountdown = 250;
    bool warned = false; // the first dropped stroke is logged, the flood after it is not
    Ribbon ribbon;
};
Canvas* CanvasCreate(FrameId frameId, const MathRect& rect);
void CanvasFree(Canvas* canvas);
void CanvasStartStroke(Canvas* canvas, Vec2 point);
void CanvasContinueStroke(Canvas* canvas, Vec2 point);
void CanvasEndStroke(Canvas* canvas, Vec2 point);
// Knots of a sender's stroke as texel pairs; a lone knot of an unknown stroke is a ping.
void CanvasReceiveKnots(Canvas* canvas, uint32_t owner, uint32_t id, unsigned count, const int32_t* knots);
void CanvasReceivePing(Canvas* canvas, const int32_t* knot, uint32_t color);
void CanvasPingAgent(Canvas* canvas, AgentId agent);
// Points of four words, the first two the world x and y.
void CanvasShowPath(Canvas* canvas, unsigned count, const float* points);
void CanvasUpdate(Canvas* canvas, Vec2 centre, Vec2 dir);
void CanvasContent(const Canvas& canvas, FrameId frameId);

// The ground under the face: a ring buffer of DXT1 blocks over the map's mini-map texels (96 world units each),
// refilled only where the window moves onto new ground; and the face drawn over it.
constexpr float TEXEL = 96;
struct TexRect {
    int x0, y0, x1, y1;
};
struct Image {
    uint8_t** levels; // the image's own, or null for a block held elsewhere
    const uint8_t* bits;
    ImgDims dims;
};
struct Ground {
    struct ChunkEntry {
        int x = -1, y = -1;
        Image image = {};
        unsigned generation = 0;
    };
    bool started = false; // the buffer, the map's rectangles and the fill image come with the first update
    unsigned side = 0;
    std::vector<uint8_t> buffer;
    ChunkEntry chunks[4];
    float mapRect[4] = {}; // left, top, right, bottom
    TexRect mapTexRect = {};
    TexRect window = {};
    unsigned generation = 0; // counts window changes, each of which makes a texture
    unsigned world = 0;
    Image fill = {};
    uint8_t fillBlock[8] = {};
    Image missionImage = {};
    bool missionImageTried = false;
    HGrModel disc = nullptr;
    HGrModel face = nullptr;
    MathRect rect = {};
};
Ground* GroundCreate(const MathRect& rect);
void GroundSetRect(Ground* ground, const MathRect& rect);
void GroundUpdate(Ground* ground, Vec2 centre, Vec2 dir);
// Refills a rectangle of whole blocks of the buffer: the map's ground inside the map, the fill image outside it.
void GroundFill(Ground* ground, const TexRect& r);
void GroundContent(const Ground& ground, FrameId frameId);
void GroundFree(Ground* ground);

// The character's map markers as icons, packed 16 to an atlas texture; entries by marker id, atlas slots from 1.
struct MarkerEntry {
    uint32_t id;
    bool visible;
    unsigned slot; // 0: none
    Vec2 point;    // frame point of the last update
};
struct MarkerVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
struct Atlas {
    std::vector<MarkerVertex> vertices;
    HGrDynaset set;
    HGrModel model;
    HGrTexture texture;
};
struct Markers {
    MathRect rect = {};
    float mapRect[4] = {};
    TexRect exploreOrigin = {}; // where the map lies in the explored-map grid
    std::map<uint32_t, MarkerEntry> entries;
    std::vector<Atlas> atlases;
    unsigned nextSlot = 1;
    uint32_t hover = 0;
};
Markers* MarkersCreate(const MathRect& rect);
void MarkersRefreshAll(Markers* markers);
void MarkersRefresh(Markers* markers, uint32_t id);
void MarkersUpdate(Markers* markers, Vec2 centre, Vec2 dir);
// The marker whose icon is nearest a frame point within 3/64 of the face's height (0: none), and its point.
uint32_t MarkersHit(const Markers& markers, Vec2 point, Vec2* at);
// The marker nearest a world point within the same reach on the face.
uint32_t MarkersNear(const Markers& markers, Vec2 world);
void MarkersContent(const Markers& markers, FrameId frameId);
void MarkersFree(Markers* markers);

// Dots of the agents around the player, the target's ring, the player's arrow and the active quest's marker.
struct Dot {
    AgentId agent;
    uint32_t flags;
    Vec2 point;
};
struct Target {
    FrameId frameId = 0;
    MathRect rect = {};
    std::vector<Dot> dots;
    HGrDynaset dotSet = nullptr;
    HGrModel dotModel = nullptr;
    HGrModel ringModel = nullptr;
    HGrModel questModel = nullptr;
    HGrModel arrowModel = nullptr; // the player's, shown while the face keeps north up
    uint32_t questId = (uint32_t)-1;
    Vec2 questPoint = {};
    float questSpin = 0; // radians, one turn in 16 s
};
// Where the quest marker shows this frame: inside the face it spins and pulses 0.8-1.2, beyond it the pointing
// sprite sits on the rim and pulses 1.4-1.6.
struct QuestPose {
    Vec2 point; // relative to (x0, y0) of the face
    float angle;
    float pulse;
    uint32_t alpha;
    bool outside;
};
Target* TargetCreate(FrameId frameId, const MathRect& rect);
void TargetSetRect(Target* target, const MathRect& rect);
void TargetUpdate(Target* target, Vec2 centre, Vec2 dir, Vec2 viewDir, float seconds);
QuestPose QuestStep(Target* target, Vec2 centre, Vec2 dir, float seconds);
// Shows the quest's marker; with effect the pulse frame starts over it with its sound.
void TargetSetQuest(Target* target, uint32_t quest, Vec2 point, bool effect);
void TargetClearQuest(Target* target);
void TargetContent(const Target& target, FrameId frameId);
void TargetFree(Target* target);

// The pulse's state: a spring of the swell and the age in seconds.
struct Pulse {
    SmoothDampState swell = {0.5f, 0.0001f, 0, 0};
    float age = 0;
};
// Steps the pulse; its colour (ARGB) from now on.
uint32_t PulseStep(Pulse* pulse, float seconds);

} // namespace ICompass
