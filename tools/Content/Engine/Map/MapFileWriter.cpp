/*
 * Turns structs and plain values into the little-endian bytes of map chunks and packs those chunks
 * into one container. The append helpers build on each other, and the chunk functions use them to
 * return a finished body as a byte vector. A writer holds such bodies under ids made from kind,
 * type and its stage, so its stage has to match the form the bodies were written in. Nothing
 * reaches the container until Save, which writes the chunks in the order they are held.
 */
#include "Engine/Map/MapFileWriter.h"

#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"

void MapPutU8(MapBytes* out, uint8_t value) {
    out->push_back(value);
}

// Low byte first. The 32-bit version calls this for its low half and then its high half, so
// 0x12345678 comes out as 78 56 34 12.
void MapPutU16(MapBytes* out, uint16_t value) {
    out->push_back((uint8_t)value);
    out->push_back((uint8_t)(value >> 8));
}

void MapPutU32(MapBytes* out, uint32_t value) {
    MapPutU16(out, (uint16_t)value);
    MapPutU16(out, (uint16_t)(value >> 16));
}

void MapPutF32(MapBytes* out, float value) {
    uint32_t word;
    // Copies the bit pattern rather than converting the number: 1.0f is written as the word
    // 0x3F800000.
    std::memcpy(&word, &value, 4);
    MapPutU32(out, word);
}

void MapPutSection(MapBytes* out, unsigned stage, uint8_t tag, const MapBytes& body) {
    MapPutU8(out, tag);
    // A Stripped section has no length, so a reader can find its end only by parsing the body. A
    // 3-byte body takes 4 bytes in the Stripped stage and 8 in the others.
    if (stage != MAP_STAGE_STRIP) MapPutU32(out, (uint32_t)body.size());
    out->insert(out->end(), body.begin(), body.end());
}

MapBytes MapHeaderBytes(uint32_t version) {
    MapBytes out;
    MapPutU32(&out, MAP_HEADER_MAGIC);
    MapPutU32(&out, version);
    return out;
}

MapBytes MapDepsBytes(const std::vector<std::u16string>& names, uint32_t signature) {
    MapBytes out;
    MapPutU32(&out, signature);
    MapPutU8(&out, 1);
    // No count is written: each name ends with a zero unit and the list runs to the end of the
    // chunk. The name "ab" takes 6 bytes, an empty name 2.
    for (const std::u16string& name : names) {
        for (char16_t c : name)
            MapPutU16(&out, c);
        MapPutU16(&out, 0);
    }
    return out;
}

MapBytes MapParamsBytes(float left, float top, float right, float bottom, unsigned level, uint32_t otherFlags,
                        uint32_t guidWord) {
    MapBytes out;
    MapPutU32(&out, MAP_PARAMS_MAGIC);
    MapPutU8(&out, 2);
    for (float edge : {left, top, right, bottom})
        MapPutF32(&out, edge);
    // The shift binds before the OR, so level 3 without other flags gives 0x03000000. otherFlags
    // has to stay below 0x01000000, or its bits mix into the level.
    MapPutU32(&out, level << 24 | otherFlags);
    // Four consecutive words fill the 16 bytes: the default gives 0x1234, 0x1235, 0x1236 and
    // 0x1237.
    for (uint32_t i = 0; i < 4; ++i)
        MapPutU32(&out, guidWord + i);
    return out;
}

MapBytes MapMissionBytes(const std::vector<MapFileStart>& starts0, const std::vector<MapFileStart>& starts1,
                         const std::vector<std::pair<float, float>>& starts2, const MapFileCamera& camera) {
    MapBytes out;
    MapPutU32(&out, MAP_MISSION_MAGIC);
    MapPutU8(&out, 10);
    for (const float* vector : {camera.position, camera.direction})
        for (unsigned i = 0; i < 3; ++i)
            MapPutF32(&out, vector[i]);
    // These two lists share a 13-byte record with integer coordinates, while the third holds bare
    // pairs of floats. The counts are 16 bits wide, so a list must stay within 65,535 entries for
    // its count to match its records.
    for (const std::vector<MapFileStart>* list : {&starts0, &starts1}) {
        MapPutU16(&out, (uint16_t)list->size());
        for (const MapFileStart& start : *list) {
            MapPutU32(&out, (uint32_t)start.x);
            MapPutU32(&out, (uint32_t)start.y);
            MapPutU8(&out, (uint8_t)start.direction);
            MapPutU32(&out, start.value);
        }
    }
    MapPutU16(&out, (uint16_t)starts2.size());
    for (const auto& [x, y] : starts2) {
        MapPutF32(&out, x);
        MapPutF32(&out, y);
    }
    return out;
}

MapBytes MapCollisionBytes(const std::vector<std::vector<MapFileVertex>>& shapes, int shapeCount, int totalVertices) {
    unsigned total = 0;
    for (const auto& shape : shapes)
        total += (unsigned)shape.size();
    MapBytes out;
    MapPutU32(&out, COLL_MAGIC);
    MapPutU8(&out, 0);
    // A negative argument means the real count. Zero or more is written as given, even where it
    // disagrees with the shapes that follow, so a caller can produce a chunk with false counts.
    MapPutU16(&out, (uint16_t)(shapeCount < 0 ? shapes.size() : (unsigned)shapeCount));
    MapPutU16(&out, (uint16_t)(totalVertices < 0 ? total : (unsigned)totalVertices));
    for (const auto& shape : shapes) {
        MapPutU8(&out, (uint8_t)shape.size());
        for (const MapFileVertex& v : shape) {
            MapPutU32(&out, (uint32_t)v.x);
            MapPutU32(&out, (uint32_t)v.y);
            MapPutU8(&out, v.flags);
        }
    }
    return out;
}

MapFileWriter MapFileWriter::Client(unsigned stage) {
    MapFileWriter writer(stage);
    writer.Chunk(MAP_CHUNK_HEADER, MapHeaderBytes());
    writer.Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(-3072, -3072, 3072, 3072));
    return writer;
}

MapFileWriter& MapFileWriter::Chunk(unsigned kind, const MapBytes& data, unsigned type) {
    uint32_t id = MapChunkId(kind, type, m_stage);
    // Removing the old entry first keeps ids unique, so a second call for the same kind and type
    // replaces the data. The replacement goes to the end, which also changes its place in the
    // saved order.
    Drop(kind, type);
    m_chunks.push_back({id, data});
    return *this;
}

MapFileWriter& MapFileWriter::Drop(unsigned kind, unsigned type) {
    uint32_t id = MapChunkId(kind, type, m_stage);
    // An id that is not held leaves the list as it was.
    std::erase_if(m_chunks, [id](const Entry& entry) { return entry.id == id; });
    return *this;
}

MapBytes MapFileWriter::Save() const {
    HRiff riff = RiffCreate(m_riffType);
    for (const Entry& entry : m_chunks) {
        TArray<uint8_t>* buffer = RiffWriteChunkBegin(riff, entry.id);
        // An empty vector may have a null data pointer, so nothing is added for it. The chunk is
        // still begun and ended.
        if (!entry.data.empty()) buffer->AddBytes(entry.data.data(), (unsigned)entry.data.size());
        RiffWriteChunkEnd(riff, entry.id);
    }
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    HandleClose(riff);
    return MapBytes(saved.Ptr(), saved.Ptr() + saved.Count());
}

static void PutLocationsHeader(MapBytes* out) {
    MapPutU32(out, 0x090923F8);
    MapPutU32(out, 0);
}

MapBytes MapLocationsStripped(const std::vector<std::pair<uint8_t, std::vector<MapFileLocation>>>& sections, bool end) {
    MapBytes out;
    PutLocationsHeader(&out);
    for (const auto& section : sections) {
        MapBytes body;
        // The entries are 11 bytes each, so a section of two takes 1 + 2 + 22 = 25 bytes.
        MapPutU16(&body, (uint16_t)section.second.size());
        for (const MapFileLocation& entry : section.second) {
            MapPutU32(&body, (uint32_t)entry.x);
            MapPutU32(&body, (uint32_t)entry.y);
            MapPutU8(&body, entry.direction);
            MapPutU16(&body, entry.value);
        }
        MapPutSection(&out, MAP_STAGE_STRIP, section.first, body);
    }
    if (end) MapPutU8(&out, 255);
    return out;
}

MapBytes MapLocationsBloated(const std::vector<std::pair<uint8_t, std::vector<MapLocation>>>& sections, bool end) {
    MapBytes out;
    PutLocationsHeader(&out);
    for (const auto& section : sections) {
        MapBytes body;
        MapPutU16(&body, (uint16_t)section.second.size());
        for (const MapLocation& record : section.second) {
            MapPutU32(&body, (uint32_t)record.x);
            MapPutU32(&body, (uint32_t)record.y);
            // The value comes before the direction here, the reverse of the Stripped entry, and
            // both are floats. Two records make a section of 1 + 4 + 2 + 32 = 39 bytes.
            MapPutF32(&body, record.value);
            MapPutF32(&body, record.direction);
        }
        MapPutSection(&out, MAP_STAGE_BLOATED, section.first, body);
    }
    // The end section also carries its length in this form: 255 and four zero bytes, against a
    // lone 255 in the Stripped form.
    if (end) MapPutSection(&out, MAP_STAGE_BLOATED, 255, {});
    return out;
}

MapBytes MapCubeMapBytes(const std::vector<MapFileCubeSample>& samples, uint32_t version) {
    MapBytes out;
    MapPutU32(&out, 0x45425543);
    MapPutU32(&out, version);
    MapBytes body;
    MapPutU16(&body, (uint16_t)samples.size());
    for (const MapFileCubeSample& sample : samples) {
        // The image size leads a 20-byte sample header. As images vary in length, a reader needs
        // it to find the next sample.
        MapPutU32(&body, (uint32_t)sample.image.size());
        for (float value : {sample.x, sample.y, sample.z})
            MapPutF32(&body, value);
        MapPutU32(&body, sample.flags);
        body.insert(body.end(), sample.image.begin(), sample.image.end());
    }
    MapPutSection(&out, MAP_STAGE_STRIP, 0, body);
    MapPutU8(&out, 255);
    return out;
}

MapBytes MapPropsStripped(const std::vector<MapFileProp>& props, const std::vector<std::pair<uint16_t, uint16_t>>& ids,
                          const std::vector<std::pair<uint16_t, uint16_t>>* textures, uint8_t version) {
    MapBytes out;
    MapPutU32(&out, 0x39583392);
    MapPutU8(&out, version);
    MapBytes body;
    MapPutU16(&body, (uint16_t)props.size());
    for (const MapFileProp& prop : props) {
        MapPutU16(&body, prop.name);
        for (float value : {prop.x, prop.y, prop.z})
            MapPutF32(&body, value);
        for (uint8_t byte : {prop.angles[0], prop.angles[1], prop.angles[2], prop.scale, prop.flags})
            MapPutU8(&body, byte);
        // The point count is one byte, so an outline may have at most 255 points. A record takes
        // 20 bytes plus 4 for each point, 32 for a triangle.
        MapPutU8(&body, (uint8_t)prop.points.size());
        for (auto [dx, dy] : prop.points) {
            MapPutU16(&body, (uint16_t)dx);
            MapPutU16(&body, (uint16_t)dy);
        }
    }
    MapPutSection(&out, MAP_STAGE_STRIP, 0, body);
    auto pairs = [](const std::vector<std::pair<uint16_t, uint16_t>>& list, MapBytes* into) {
        MapPutU16(into, (uint16_t)list.size());
        for (auto [a, b] : list) {
            MapPutU16(into, a);
            MapPutU16(into, b);
        }
    };
    body.clear();
    pairs(ids, &body);
    MapPutSection(&out, MAP_STAGE_STRIP, 4, body);
    if (textures) {
        // Replaces the ids left in the body with a single zero byte, which stands before the count
        // in this section but not in section 4. A null textures pointer leaves the whole section
        // out, while an empty list still writes it with a count of zero.
        body.assign(1, 0);
        pairs(*textures, &body);
        MapPutSection(&out, MAP_STAGE_STRIP, 6, body);
    }
    MapPutU8(&out, 255);
    return out;
}
