// The packed geometry chunk rebuilt in its expanded form: the header gains its 36 bytes of counts, each section
// loses its count head (the count goes to the header), and geosets and cloths are expanded by their own steps.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelExpandLocal.h"

using IModelExpand::Fail;

namespace {

// SECTION_FORCE_GROUP marks no section but is passed on to each geoset. The bit values do not give
// the order of the sections in the data; that is fixed by the calls in CGeometryExpander::Run.
enum : uint32_t {
    SECTION_FORCE_GROUP = 0x1,
    SECTION_LIGHTS = 0x2,
    SECTION_CLOUDS = 0x4,
    SECTION_GEOSETS = 0x8,
    SECTION_COLLISION = 0x10,
    SECTION_CLOTH = 0x20,
    SECTION_LIGHT_ANIMS = 0x40,
    SECTION_LIGHTNING = 0x80,
    SECTION_VALUE_TRACKS = 0x100,
    SECTION_STREAKS = 0x200,
    SECTION_0X400 = 0x400,
};

constexpr unsigned HEADER_BYTES = 48;
// Follows the 48 copied bytes, so the header ends at 84. The counts land at fixed offsets: lights
// 48, streaks 49 and 50, the cloud head 52 to 67, geosets 68, value tracks 72, collision 76,
// section 0x400 78, light animations 80, lightning 82.
constexpr unsigned EXPANDED_EXTRA = 36;
constexpr uint32_t MAX_LIGHTS = 4;
constexpr uint32_t MAX_GEOSETS = 254;
constexpr uint32_t MAX_STREAK_SYSTEMS = 32;
constexpr uint32_t MAX_STREAK_EMITTERS = 255;
constexpr uint32_t MAX_U16 = 65535;

// Copies bytes from the reader; false when they do not fit.
bool Copy(Reader* reader, uint64_t bytes, TArray<uint8_t>* out) {
    const uint8_t* data = reader->Take(bytes);
    if (!data) return false;
    out->AddBytes(data, (unsigned)bytes);
    return true;
}

// A u32 count head; false when it does not fit.
bool Count(Reader* reader, uint32_t* count) {
    const uint8_t* head = reader->Take(4);
    if (!head) return false;
    *count = ReadLe32(head);
    return true;
}

// count records of headBytes and a tail that tail(head) sizes, copied as they stand.
template <typename Tail>
bool CopyRecords(Reader* reader, uint32_t count, unsigned headBytes, Tail tail, TArray<uint8_t>* out) {
    // The records are measured first and copied in one go, so one that does not fit leaves the
    // output unchanged. A value track whose head says 3, for example, covers 4 + 24 = 28 bytes.
    const uint8_t* first = reader->at;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* head = reader->Take(headBytes);
        if (!head || !reader->Take(tail(head))) return false;
    }
    out->AddBytes(first, (unsigned)(reader->at - first));
    return true;
}

// Reads the sections in one fixed order and appends them behind the header at m_headerAt. A method
// takes its counts from the reader or from the packed header, checks them against the bytes left
// and copies the section; counts that had a head of their own are then written to the expanded
// header. A result of 0 is a failure and stops the run.
class CGeometryExpander {
public:
    CGeometryExpander(Reader* reader, TArray<uint8_t>* out, unsigned headerAt)
        : m_reader(reader), m_out(out), m_headerAt(headerAt) {}

    unsigned Run(uint32_t flags) {
        const uint8_t* header = m_out->Ptr() + m_headerAt;
        // The largest counts accepted are 254 layered and 254 binary materials, 127 shaders, 255
        // constants and 255 UV animations.
        if (header[24] == 255 || header[25] == 255 || header[28] >= 128 || ReadLe32(header + 32) > 7 ||
            ReadLe16(header + 26) >= 256 || ReadLe16(header + 30) >= 256)
            return Fail("geometry header counts %u %u %u %u %u %u", header[24], header[25], header[28],
                        ReadLe32(header + 32), ReadLe16(header + 26), ReadLe16(header + 30));
        // Taken out now, while header is still valid: the sections below grow the output and can
        // move it.
        float targets[2];
        MemCopy(targets, header + 40, sizeof targets);
        if ((flags & SECTION_LIGHTS) && !Lights()) return 0;
        if ((flags & SECTION_LIGHT_ANIMS) && !LightAnims()) return 0;
        if (!LayeredMaterials() || !BinaryMaterials()) return 0;
        if ((flags & SECTION_CLOTH) && !ModelExpandCloths(m_reader, m_out)) return 0;
        if ((flags & SECTION_LIGHTNING) && !Lightning()) return 0;
        if ((flags & SECTION_GEOSETS) && !Geosets(flags & SECTION_FORCE_GROUP, targets)) return 0;
        if ((flags & SECTION_COLLISION) && !Collision()) return 0;
        if ((flags & SECTION_0X400) && !Records0x400()) return 0;
        if ((flags & SECTION_STREAKS) && !Streaks()) return 0;
        if ((flags & SECTION_VALUE_TRACKS) && !ValueTracks()) return 0;
        if ((flags & SECTION_CLOUDS) && !Clouds()) return 0;
        // The flags and counts must account for every byte, so a remainder means that they
        // disagree with the data.
        if (m_reader->Left()) return Fail("%llu bytes after the last section", (unsigned long long)m_reader->Left());
        return 1;
    }

private:
    // The header moves when the output grows, so it is found anew for every count.
    uint8_t* Header() { return m_out->Ptr() + m_headerAt; }

    unsigned Lights() {
        uint32_t count;
        if (!Count(m_reader, &count) || count > MAX_LIGHTS || !Copy(m_reader, 28ull * count, m_out))
            return Fail("lights do not fit");
        Header()[48] = (uint8_t)count;
        return 1;
    }

    unsigned LightAnims() {
        uint32_t count;
        auto tail = [](const uint8_t* head) {
            // Counts of 2, 1, 1 and 0 give a tail of 14 + 16 = 30 bytes. The sum is 64 bits wide,
            // so large counts cannot wrap into a size that seems to fit.
            return 7ull * ReadLe32(head + 8) +
                   8 * ((uint64_t)ReadLe32(head + 12) + ReadLe32(head + 16) + ReadLe32(head + 20));
        };
        if (!Count(m_reader, &count) || count > MAX_U16 || !CopyRecords(m_reader, count, 24, tail, m_out))
            return Fail("light animations do not fit");
        WriteLe16(Header() + 80, (uint16_t)count);
        return 1;
    }

    unsigned LayeredMaterials() {
        const uint8_t* header = Header();
        uint32_t count = header[24], shaders = header[28];
        if (!count) return 1;
        // There is no count head to drop, as the counts are in the packed header. 2 materials with
        // 3 shaders take 16 + 27 = 43 bytes, or 46 when the header word at 32 is not 0.
        uint64_t bytes = 8ull * count + 9ull * shaders + (ReadLe32(header + 32) ? shaders : 0);
        if (!Copy(m_reader, bytes, m_out)) return Fail("%u layered materials do not fit", count);
        return 1;
    }

    unsigned BinaryMaterials() {
        const uint8_t* header = Header();
        uint32_t count = header[25], textures = header[29], constants = ReadLe16(header + 26);
        uint32_t uvAnims = ReadLe16(header + 30);
        if (!count) return 1;
        // The names between the two fixed parts vary in length, so their end is found by walking
        // them; then everything from first on is copied at once.
        const uint8_t* first = m_reader->at;
        if (!m_reader->Take(9ull * count + (ReadLe32(header + 32) ? 4ull : 3ull) * textures + 8ull * constants))
            return Fail("%u binary materials do not fit", count);
        for (uint32_t k = 0; k < constants; ++k)
            if (!StrReadNextA(&m_reader->at, m_reader->end)) return Fail("constant name %u does not end", k);
        if (!m_reader->Take(8ull * uvAnims)) return Fail("%u UV animations do not fit", uvAnims);
        m_out->AddBytes(first, (unsigned)(m_reader->at - first));
        return 1;
    }

    unsigned Lightning() {
        const uint8_t* head = m_reader->Take(12);
        if (!head) return Fail("lightning head does not fit");
        // Sources and targets serve to size the section, and the header keeps just the number of
        // systems. 2 systems, 3 sources and 1 target copy 96 + 72 + 16 = 184 bytes.
        uint32_t systems = ReadLe32(head), sources = ReadLe32(head + 4), targets = ReadLe32(head + 8);
        if (!systems || !sources || !targets || systems > MAX_U16 ||
            !Copy(m_reader, 48ull * systems + 24ull * sources + 16ull * targets, m_out))
            return Fail("%u lightning systems, %u sources, %u targets", systems, sources, targets);
        WriteLe16(Header() + 82, (uint16_t)systems);
        return 1;
    }

    unsigned Geosets(bool forceGroup, const float targets[2]) {
        uint32_t count;
        if (!Count(m_reader, &count) || count > MAX_GEOSETS) return Fail("geoset count does not fit");
        for (uint32_t i = 0; i < count; ++i)
            if (!ModelExpandGeoset(m_reader, m_out, forceGroup, targets[0], targets[1]))
                return Fail("geoset %u of %u", i, count);
        // Written after the loop, since the geosets have grown the output and may have moved the
        // header.
        WriteLe32(Header() + 68, count);
        return 1;
    }

    // Index lists and vertex positions; both counts must not be 0.
    unsigned Meshes(unsigned headBytes, unsigned countsAt, unsigned headerOffset, const char* what) {
        uint32_t count;
        // Set by tail while CopyRecords walks the records, so it has to be tested after that call,
        // as the last term of the condition below.
        bool empty = false;
        auto tail = [&](const uint8_t* head) {
            uint64_t indices = ReadLe32(head + countsAt), vertices = ReadLe32(head + countsAt + 4);
            empty |= !indices || !vertices;
            // 6 indices and 4 vertices give 12 + 48 = 60 bytes.
            return 2 * indices + 12 * vertices;
        };
        if (!Count(m_reader, &count) || count > MAX_U16 || !CopyRecords(m_reader, count, headBytes, tail, m_out) ||
            empty)
            return Fail("%s do not fit", what);
        WriteLe16(Header() + headerOffset, (uint16_t)count);
        return 1;
    }

    unsigned Collision() { return Meshes(8, 0, 76, "collision geosets"); }
    unsigned Records0x400() { return Meshes(12, 4, 78, "records of section 0x400"); }

    unsigned Streaks() {
        const uint8_t* head = m_reader->Take(8);
        // A missing head reads as 0 systems and fails together with the other bad counts. 2
        // systems with 3 emitters copy 32 + 252 = 284 bytes.
        uint32_t systems = head ? ReadLe32(head) : 0, emitters = head ? ReadLe32(head + 4) : 0;
        if (!systems || systems > MAX_STREAK_SYSTEMS || !emitters || emitters > MAX_STREAK_EMITTERS ||
            !Copy(m_reader, 16ull * systems + 84ull * emitters, m_out))
            return Fail("%u streak systems with %u emitters", systems, emitters);
        Header()[49] = (uint8_t)systems;
        Header()[50] = (uint8_t)emitters;
        return 1;
    }

    unsigned ValueTracks() {
        uint32_t count;
        auto tail = [](const uint8_t* head) { return 8ull * ReadLe32(head); };
        // The count needs no cap: it has 32 bits in the header, and CopyRecords stops where the
        // data end.
        if (!Count(m_reader, &count) || !CopyRecords(m_reader, count, 4, tail, m_out))
            return Fail("value tracks do not fit");
        WriteLe32(Header() + 72, count);
        return 1;
    }

    unsigned Clouds() {
        const uint8_t* head = m_reader->Take(16);
        if (!head) return Fail("cloud head does not fit");
        uint32_t bytes = ReadLe32(head), clouds = ReadLe32(head + 4), emitters = ReadLe32(head + 8);
        uint32_t obstacles = ReadLe32(head + 12);
        // The size stated in the head must match exactly, while obstacles may be 0: 1 cloud with 2
        // emitters needs 88 + 160 = 248.
        uint64_t expected = 88ull * clouds + 80ull * emitters + 24ull * obstacles;
        if (!clouds || !emitters || bytes != expected || !Copy(m_reader, bytes, m_out))
            return Fail("%u clouds, %u emitters, %u obstacles in %u bytes", clouds, emitters, obstacles, bytes);
        // The whole head is kept, size included. It points into the source, so growth of the
        // output did not move it.
        MemCopy(Header() + 52, head, 16);
        return 1;
    }

    Reader* m_reader;
    TArray<uint8_t>* m_out;
    unsigned m_headerAt;
};

} // namespace

// The class flags are set before the sections are read, so the caller has them for its report even
// when a section fails.
unsigned ModelExpandGeometry(const uint8_t* data, unsigned bytes, TArray<uint8_t>* out, uint32_t* classFlags) {
    *classFlags = 0;
    // Fewer than 5 bytes count as no geometry: success, with nothing added and flags of 0.
    if (bytes < 5) return 1;
    Reader reader = {data, data + bytes};
    const uint8_t* header = reader.Take(HEADER_BYTES);
    if (!header) return Fail("%u bytes hold no geometry header", bytes);
    *classFlags = ReadLe32(header + 36);
    unsigned headerAt = out->Count();
    out->AddBytes(header, HEADER_BYTES);
    for (unsigned i = 0; i < EXPANDED_EXTRA; ++i)
        out->Add(0);
    CGeometryExpander expander(&reader, out, headerAt);
    return expander.Run(ReadLe32(header + 8));
}
