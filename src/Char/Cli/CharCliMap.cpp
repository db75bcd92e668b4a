// The explored-map grid (a run-length stream in pieces, then cells as the character moves), the map markers, the
// party flag and the compass drawings of the party.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"

namespace {

// Together with the check in CharCliOnExploredMapStart this bounds the bitmap: 4096 x 4096 cells
// are 2^24 bits, or 2 MiB, and the 32-bit products of the two dims cannot overflow.
constexpr uint32_t EXPLORED_MAP_DIM_LIMIT = 4096;
// The stream is cut into bands of 16 rows. If the height is no multiple of 16, the rows past the
// last whole band get no data and start out unexplored.
constexpr unsigned BAND_ROWS = 16;
// A marker is stored at the index equal to its id, so the largest accepted id decides how far the
// array can grow.
constexpr uint32_t MARKER_LIMIT = 1u << 16;
constexpr uint32_t MARKER_ON_COMPASS = 0x2; // value 2's bit: the compass draws value 3's file as the icon

// Writes runs of alternating 0 and 1 bits from the band's first word; bits past the band's end are dropped.
void DecodeBand(const uint8_t* source, const uint8_t* term, uint32_t* words, unsigned wordCount) {
    uint64_t bit = 0;
    const uint64_t bitEnd = (uint64_t)wordCount * 32;
    bool explored = false;
    bool first = true;
    while (source < term) {
        uint64_t run = 0;
        uint8_t byte;
        // A byte of 255 means the run goes on in the next byte, so a sum of exactly 255 is sent as
        // 255, 0. If the band ends right after a 255, the run ends there too.
        do {
            byte = *source++;
            run += byte;
        } while (byte == 255 && source < term);
        // Only the first run may be empty, for a band whose first cell is explored. Later runs are
        // sent one shorter than they are: the bytes 255, 10 give 265 as the first run and 266 as
        // any later one.
        if (!first) ++run;
        first = false;
        if (explored) {
            for (uint64_t end = std::min(bit + run, bitEnd); bit < end; ++bit)
                words[bit / 32] |= 1u << (bit % 32);
        }
        bit = std::min(bit + run, bitEnd);
        explored = !explored;
    }
}

// Runs once the whole stream is in, either from the last data piece or at once for an empty
// stream. It replaces the dims and the bitmap together, so cells marked earlier are lost unless
// the stream holds them.
void Decode() {
    CharCliContext* c = CharCliContextGet();
    c->mapDims[0] = c->accumMapInitDims[0];
    c->mapDims[1] = c->accumMapInitDims[1];
    unsigned wordCount = c->mapDims[0] * c->mapDims[1] / 32; // at most 2^19: the dims were checked
    c->mapBits.SetCountExact(wordCount);
    // DecodeBand skips over the unexplored runs, and a short stream may leave out whole bands.
    // Both rely on the words being zero already.
    MemZero(c->mapBits.Ptr(), (size_t)wordCount * sizeof(uint32_t));
    const uint8_t* source = c->accumMapInitData.Ptr();
    const uint8_t* end = source + c->accumMapInitData.Count();
    // A map 64 cells wide has 64 * 16 / 32 = 32 words in a band. The width is a multiple of 32, so
    // the division is exact.
    const unsigned bandWords = c->mapDims[0] * BAND_ROWS / 32;
    // Stops when no full length word is left or when the last whole band is filled; bytes that
    // remain after that are ignored.
    for (unsigned band = 0; end - source >= 2 && band < c->mapDims[1] / BAND_ROWS; ++band) {
        // The length is sent low byte first: 0x34, 0x12 is 0x1234, or 4660 bytes.
        unsigned length = source[0] | (unsigned)source[1] << 8;
        source += 2;
        // A length that reaches past the stream is cut to what is left, so the band decodes from
        // those bytes and the loop then ends.
        const uint8_t* bandEnd = source + std::min<size_t>(length, (size_t)(end - source));
        DecodeBand(source, bandEnd, c->mapBits.Ptr() + band * bandWords, bandWords);
        source = bandEnd;
    }
    c->accumMapInitOffset = 0;
    c->accumMapInitData.Free();
}

// Cells are numbered row by row, lowest bit first: with a width of 64, x 3 and y 2 give bit 131,
// which is bit 3 of word 4. The caller must keep x + count within the width, or the span runs on
// into the next row.
void MarkSpan(unsigned x, unsigned y, unsigned count) {
    CharCliContext* c = CharCliContextGet();
    for (unsigned bit = y * c->mapDims[0] + x, end = bit + count; bit < end; ++bit)
        c->mapBits[bit / 32] |= 1u << (bit % 32);
}

// A slot is in use when it holds its own index as id. Removed markers are zeroed and so fail that
// test, while id 0 needs its own check because an empty slot 0 would match it. The pointer is good
// only until the array grows or is freed.
CharMapMarker* MarkerSlot(uint32_t id) {
    TArray<CharMapMarker>& markers = CharCliContextGet()->mapMarkerArray;
    if (id >= markers.Count() || markers[id].markerId != id || !id) return nullptr;
    return &markers[id];
}

// A marker on the compass names its icon's file in value 3.
bool IconOk(const char* operation, uint32_t id, uint32_t value2, uint32_t value3) {
    // The world map draws any icon it is given; the compass needs one.
    if (value3 <= FILE_ID_MAX && (value3 || !(value2 & MARKER_ON_COMPASS))) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: marker %u icon file %u", operation, id, value3);
    return false;
}

// The id itself travels in the pointer argument, so a receiver casts it back and must not
// dereference it. Adding, changing and removing a marker all send this same message; looking the
// id up tells whether the marker still exists.
void BroadcastMarker(uint32_t id) {
    FrameBroadcastMsg(UI_MSG_COMPASS_DRAWING, (const void*)(uintptr_t)id, nullptr);
}

void MarkerInfo(const CharMapMarker& marker, CharMapMarkerInfo* info) {
    *info = {marker.markerId, marker.point, marker.value1, marker.value2, marker.value3, marker.text};
}

} // namespace

// Opens a new stream and drops an unfinished one. The dims wait in accumMapInitDims, so the
// current bitmap and its own dims stay usable until Decode swaps them. The byte limit follows the
// height: 64 rows are 4 bands, hence at most 4 * 65537 = 262148 bytes, and under 16 rows only an
// empty stream is accepted.
void CharCliOnExploredMapStart(uint32_t x, uint32_t y, uint32_t bytes) {
    // A band is at most a length word and 65535 bytes: a larger stream would only size a buffer from the server.
    if (!x || !y || x > EXPLORED_MAP_DIM_LIMIT || y > EXPLORED_MAP_DIM_LIMIT || x % 32 ||
        bytes > (uint64_t)(y / BAND_ROWS) * (2 + 0xFFFF)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnExploredMapStart: dims %u x %u with %u bytes", x, y, bytes);
        return;
    }
    CharCliContext* c = CharCliContextGet();
    c->accumMapInitDims[0] = x;
    c->accumMapInitDims[1] = y;
    c->accumMapInitData.SetCountExact(bytes);
    c->accumMapInitOffset = 0;
    // No data piece will follow an empty stream, so the map is set up here, wholly unexplored.
    if (!bytes) Decode();
}

void CharCliOnExploredMapData(unsigned words, const void* data) {
    CharCliContext* c = CharCliContextGet();
    if (c->accumMapInitOffset >= c->accumMapInitData.Count()) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnExploredMapData: no stream expects %u words", words);
        return;
    }
    // Pieces come in whole words, but the stream length is in bytes. A 10-byte stream arrives as 3
    // words, and the 2 bytes of padding are left out.
    unsigned bytes = std::min<unsigned>(words * 4, c->accumMapInitData.Count() - c->accumMapInitOffset);
    MemCopy(c->accumMapInitData.Ptr() + c->accumMapInitOffset, data, bytes);
    c->accumMapInitOffset += bytes;
    if (c->accumMapInitOffset == c->accumMapInitData.Count()) Decode();
}

void CharCliOnExploredCell(uint32_t x, uint32_t y) {
    CharCliContext* c = CharCliContextGet();
    // Without a bitmap there is nothing to mark, and the dims are not yet meaningful.
    if (!c->mapBits.Count()) return;
    if (x >= c->mapDims[0] || y >= c->mapDims[1]) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnExploredCell: cell %u, %u outside %u x %u", x, y, c->mapDims[0],
                c->mapDims[1]);
        return;
    }
    // The cell is marked with its eight neighbours, cut off at the edges. In a map 64 wide, x 5
    // gives first 4 and span 3, x 0 gives first 0 and span 2, and x 63 gives first 62 and span 2.
    unsigned first = x ? x - 1 : 0;
    unsigned span = std::min(x + 2, c->mapDims[0]) - first;
    // In the top or bottom row the clamped neighbour is the row itself, which is then marked twice
    // with the same result.
    MarkSpan(first, y ? y - 1 : 0, span);
    MarkSpan(first, y, span);
    MarkSpan(first, std::min(y + 1, c->mapDims[1] - 1), span);
    FrameBroadcastMsg(UI_MSG_EXPLORED_MAP_CHANGED, nullptr, nullptr);
}

const TArray<uint32_t>* CharCliGetExploredMapBits() {
    return &CharCliContextGet()->mapBits;
}

void CharCliGetMapDims(uint32_t dims[2]) {
    CharCliContext* c = CharCliContextGet();
    dims[0] = c->mapDims[0];
    dims[1] = c->mapDims[1];
}

void CharCliOnMapMarker(uint32_t id, const CharMapPoint& point, uint32_t value1, uint32_t value2, uint32_t value3,
                        const char16_t* text) {
    // Id 0 is refused because it stands for an empty slot.
    if (!id || id >= MARKER_LIMIT || !std::isfinite(point.x) || !std::isfinite(point.y)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnMapMarker: marker %u at %g %g", id, (double)point.x, (double)point.y);
        return;
    }
    if (!IconOk("CharCliOnMapMarker", id, value2, value3)) return;
    CharMapMarker& marker = *CharCliGrowTo(&CharCliContextGet()->mapMarkerArray, id);
    // The same id may be sent again to replace a marker, so the text held until now is released
    // before the slot is overwritten.
    MemFree(marker.text);
    marker = {id, point, value1, value2, value3, StrDup(text)};
    BroadcastMarker(id);
}

void CharCliOnMapMarkerRemove(uint32_t id) {
    CharMapMarker* marker = MarkerSlot(id);
    if (!marker) return;
    MemFree(marker->text);
    // The slot is emptied in place: taking it out of the array would shift the later markers away
    // from the index that matches their id.
    MemZero(marker, sizeof *marker);
    BroadcastMarker(id);
}

// The icon is checked against the stored value 2, so a marker on the compass cannot have its file
// set to 0. Callers pass 1 or 3 for which; anything other than 1 writes value 3.
void CharCliOnMapMarkerValue(uint32_t id, unsigned which, uint32_t value) {
    CharMapMarker* marker = MarkerSlot(id);
    if (!marker || (which == 3 && !IconOk("CharCliOnMapMarkerValue", id, marker->value2, value))) return;
    (which == 1 ? marker->value1 : marker->value3) = value;
    BroadcastMarker(id);
}

// The iterator is the next slot to look at and starts at 0. Markers come in order of id, and one
// removed during the walk does not disturb it. At the end info is left untouched.
bool CharCliEnumMapMarkers(unsigned* iterator, CharMapMarkerInfo* info) {
    const TArray<CharMapMarker>& markers = CharCliContextGet()->mapMarkerArray;
    while (*iterator < markers.Count()) {
        const CharMapMarker& marker = markers[(*iterator)++];
        if (!marker.markerId) continue;
        MarkerInfo(marker, info);
        return true;
    }
    return false;
}

bool CharCliGetMapMarker(uint32_t id, CharMapMarkerInfo* info) {
    *info = {};
    const CharMapMarker* marker = MarkerSlot(id);
    if (!marker) return false;
    MarkerInfo(*marker, info);
    return true;
}

void CharCliOnPartyFlag(const CharMapPoint& point) {
    CharCliContext* c = CharCliContextGet();
    c->partyFlagPoint = point;
    FrameBroadcastMsg(UI_MSG_PARTY_FLAG_MOVED, &c->partyFlagPoint, nullptr);
}

CharMapPoint CharCliGetPartyFlag() {
    return CharCliContextGet()->partyFlagPoint;
}

// The count is in knots, each an x, y pair, so the array holds twice as many integers. The payload
// and the handler's knots are locals, so a receiver that needs them later must copy them.
void CharCliOnCompassStroke(uint32_t player, uint32_t value, unsigned count, const int32_t* knots) {
    struct {
        uint32_t player;
        uint32_t value;
        uint32_t count;
        const int32_t* knots;
    } payload = {player, value, count, knots};
    FrameBroadcastMsg(UI_MSG_COMPASS_STROKE, &payload, nullptr);
}

void CharCliOnCompassPoint(int32_t x, int32_t y, uint32_t value) {
    const int32_t msg[3] = {x, y, (int32_t)value};
    FrameBroadcastMsg(UI_MSG_COMPASS_POINT, msg, nullptr);
}

// The slots hold plain pointers to their texts, so these are released before the array that holds
// them.
void CharCliMapMarkersFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->mapMarkerArray.Count(); ++i)
        MemFree(c->mapMarkerArray[i].text);
    c->mapMarkerArray.Free();
}

// Handlers.

bool CharMsgOnPartyFlag(const void* record, void*) {
    CRecord msg(record);
    CharCliOnPartyFlag({msg.Float(1), msg.Float(2), msg.Word(3), 0});
    return true;
}

bool CharMsgOnExploredMapData(const void* record, void*) {
    CRecord msg(record);
    CharCliOnExploredMapData(msg.Word(1), msg.Bytes(2));
    return true;
}

bool CharMsgOnExploredMapStart(const void* record, void*) {
    CRecord msg(record);
    CharCliOnExploredMapStart(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnExploredCell(const void* record, void*) {
    CRecord msg(record);
    CharCliOnExploredCell(msg.Word(1), msg.Word(2));
    return true;
}

// 140: marker, point, plane, value1, value2, value3, text.
bool CharMsgOnMapMarker(const void* record, void*) {
    CRecord msg(record);
    CharCliOnMapMarker(msg.Word(1), {msg.Float(2), msg.Float(3), msg.Word(4), 0}, msg.Word(5), msg.Word(6), msg.Word(7),
                       msg.Text(8));
    return true;
}

bool CharMsgOnMapMarkerRemove(const void* record, void*) {
    CharCliOnMapMarkerRemove(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnMapMarkerValue1(const void* record, void*) {
    CRecord msg(record);
    CharCliOnMapMarkerValue(msg.Word(1), 1, msg.Word(2));
    return true;
}

bool CharMsgOnMapMarkerValue3(const void* record, void*) {
    CRecord msg(record);
    CharCliOnMapMarkerValue(msg.Word(1), 3, msg.Word(2));
    return true;
}

// Knots and points: x in the low 16 bits, y in the high 16, both signed.
bool CharMsgOnCompassStroke(const void* record, void*) {
    CRecord msg(record);
    int32_t knots[2 * CHAR_COMPASS_KNOTS];
    unsigned count = std::min(msg.Word(3), CHAR_COMPASS_KNOTS); // the message layer refuses more
    for (unsigned i = 0; i < count; ++i) {
        uint32_t knot = msg.Word(4 + i);
        // The cast to 16 bits brings the sign back: the word 0xFFFE0005 is x 5, y -2.
        knots[2 * i] = (int16_t)(knot & 0xFFFF);
        knots[2 * i + 1] = (int16_t)(knot >> 16);
    }
    CharCliOnCompassStroke(msg.Word(1), msg.Word(2), count, knots);
    return true;
}

bool CharMsgOnCompassPoint(const void* record, void*) {
    CRecord msg(record);
    uint32_t position = msg.Word(1);
    CharCliOnCompassPoint((int16_t)(position & 0xFFFF), (int16_t)(position >> 16), msg.Word(2));
    return true;
}
