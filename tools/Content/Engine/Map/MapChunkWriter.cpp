/*
 * Turns plain descriptions of map data into chunk bytes, field by field. Each chunk opens with a
 * magic number and a version and closes with section 255; what lies between is built as separate
 * bodies and framed by MapPutSection, except for the shore chains, which are written straight into
 * the chunk. Ground cover has two forms made from one MapZonesChunk, and Defs and Zones serve both
 * through their stripped flag.
 */
#include "Engine/Map/MapChunkWriter.h"

namespace {

// Layers are stored by column: one field for all layers, then the next field. The same holds for
// models, so a reader needs the per-layer model counts to divide the flat arrays. Layers with 2
// and 1 models give the totals 2 and 3, the counts 2, 1, then three thresholds and three flags.
void PutDef(MapBytes* out, const MapZoneDef& def, bool stripped) {
    MapPutU32(out, def.id);
    if (stripped) {
        for (char16_t c : def.name)
            MapPutU16(out, c);
        // The name has no length, so this zero marks its end; an empty name is the zero alone.
        MapPutU16(out, 0);
    }
    uint32_t models = 0;
    for (const MapZoneLayer& layer : def.layers)
        models += (uint32_t)layer.models.size();
    MapPutU32(out, (uint32_t)def.layers.size());
    MapPutU32(out, models);
    for (const MapZoneLayer& layer : def.layers)
        MapPutU32(out, layer.viewClass);
    for (const MapZoneLayer& layer : def.layers)
        MapPutF32(out, layer.spacing);
    for (const MapZoneLayer& layer : def.layers)
        MapPutF32(out, layer.clearance);
    for (const MapZoneLayer& layer : def.layers)
        MapPutF32(out, layer.density);
    for (const MapZoneLayer& layer : def.layers)
        MapPutF32(out, layer.scale);
    for (const MapZoneLayer& layer : def.layers)
        MapPutU8(out, layer.pattern);
    for (const MapZoneLayer& layer : def.layers)
        MapPutU32(out, (uint32_t)layer.models.size());
    // Thresholds of every layer come before the first flags, both in layer order, so the nth
    // threshold and the nth flags belong to the same model.
    for (const MapZoneLayer& layer : def.layers) {
        for (const MapZoneModel& model : layer.models)
            MapPutF32(out, model.threshold);
    }
    for (const MapZoneLayer& layer : def.layers) {
        for (const MapZoneModel& model : layer.models)
            MapPutU32(out, model.flags);
    }
}

MapBytes Defs(const MapZonesChunk& chunk, bool stripped) {
    MapBytes body;
    MapPutU32(&body, (uint32_t)chunk.defs.size());
    for (const MapZoneDef& def : chunk.defs)
        PutDef(&body, def, stripped);
    return body;
}

MapBytes Zones(const MapZonesChunk& chunk, bool stripped) {
    MapBytes body;
    MapPutU32(&body, (uint32_t)chunk.zones.size());
    for (const MapZoneRecord& zone : chunk.zones) {
        MapPutU32(&body, zone.defId);
        MapPutU8(&body, zone.seed);
        // Nothing converts between the two heights: a caller that compares both forms has to set
        // quantised and altitude to matching values itself.
        if (stripped)
            MapPutU16(&body, zone.quantised);
        else
            MapPutF32(&body, zone.altitude);
        MapPutU32(&body, (uint32_t)zone.vertices.size());
        for (auto [x, y] : zone.vertices) {
            MapPutF32(&body, x);
            MapPutF32(&body, y);
        }
        // A stripped record ends with its vertices; the coverage offset and cell rectangle follow
        // in the expanded form only.
        if (stripped) continue;
        MapPutU32(&body, zone.coverageOffset);
        for (int32_t cell : zone.cellRect)
            MapPutU32(&body, (uint32_t)cell);
    }
    return body;
}

} // namespace

MapBytes MapZoneModelList(const std::vector<std::pair<uint32_t, uint8_t>>& models) {
    MapBytes body;
    // The count is a single byte, so the list can hold at most 255 models.
    MapPutU8(&body, (uint8_t)models.size());
    for (auto [index, code] : models)
        MapPutU32(&body, index);
    // Two codes share a byte, the earlier one in the low half, and an odd last code gets a zero
    // high half: 3, 5, 7 become 0x53, 0x07. Codes must stay below 16, or the earlier one would run
    // into its neighbour's bits.
    for (size_t i = 0; i < models.size(); i += 2) {
        uint8_t high = i + 1 < models.size() ? models[i + 1].second : 0;
        MapPutU8(&body, (uint8_t)(models[i].second | high << 4));
    }
    return body;
}

MapBytes MapZonesStripped(const MapZonesChunk& chunk) {
    MapBytes out;
    MapPutU32(&out, chunk.magic);
    // The version takes one byte here but four in the expanded form.
    MapPutU8(&out, (uint8_t)chunk.version);
    MapPutSection(&out, MAP_STAGE_STRIP, 1, Defs(chunk, true));
    // The model list and the end section are framed with the bloated stage even in this form; only
    // sections 1 and 3 use the strip stage. Coverage is left out.
    MapPutSection(&out, MAP_STAGE_BLOATED, 2, MapZoneModelList(chunk.models));
    MapPutSection(&out, MAP_STAGE_STRIP, 3, Zones(chunk, true));
    MapPutSection(&out, MAP_STAGE_BLOATED, 255, chunk.endBody);
    return out;
}

MapBytes MapZonesBloated(const MapZonesChunk& chunk) {
    MapBytes out;
    MapPutU32(&out, chunk.magic);
    MapPutU32(&out, chunk.version);
    MapPutSection(&out, MAP_STAGE_BLOATED, 1, Defs(chunk, false));
    MapPutSection(&out, MAP_STAGE_BLOATED, 2, MapZoneModelList(chunk.models));
    MapPutSection(&out, MAP_STAGE_BLOATED, 3, Zones(chunk, false));
    // Coverage is copied as given, so the caller must make each zone's coverageOffset agree with
    // it.
    MapPutSection(&out, MAP_STAGE_BLOATED, 4, chunk.coverage);
    MapPutSection(&out, MAP_STAGE_BLOATED, 255, chunk.endBody);
    return out;
}

MapBytes MapShoreBytes(const std::vector<MapShoreChain>& chains, uint32_t version) {
    MapBytes out;
    MapPutU32(&out, 0x53484F52);
    MapPutU32(&out, version);
    // The chains follow the version directly, with no section around them.
    MapPutU32(&out, (uint32_t)chains.size());
    for (const MapShoreChain& chain : chains) {
        MapPutU32(&out, chain.flags);
        MapPutF32(&out, chain.height);
        MapPutF32(&out, chain.alpha);
        MapPutF32(&out, chain.waveFrequency);
        MapPutU32(&out, (uint32_t)chain.points.size());
        for (auto [x, y] : chain.points) {
            MapPutF32(&out, x);
            MapPutF32(&out, y);
        }
        // The texture comes after the points, so its place in the record depends on the point
        // count.
        MapPutU32(&out, chain.texture);
    }
    MapPutSection(&out, MAP_STAGE_BLOATED, 255, {});
    return out;
}

MapBytes MapOccludersBytes(const std::vector<MapOccluderRecord>& occluders, uint32_t version) {
    MapBytes out;
    MapPutU32(&out, 0x46554342);
    MapPutU32(&out, version);
    MapBytes body;
    // Up to 65535 occluders fit this count, and up to 255 points the one in each record. An
    // occluder of four points takes 1 + 4 + 48 = 53 bytes.
    MapPutU16(&body, (uint16_t)occluders.size());
    for (const MapOccluderRecord& occluder : occluders) {
        MapPutU8(&body, (uint8_t)occluder.points.size());
        MapPutU32(&body, occluder.id);
        for (const auto& point : occluder.points) {
            for (float value : point)
                MapPutF32(&body, value);
        }
    }
    MapPutSection(&out, MAP_STAGE_STRIP, 0, body);
    MapPutSection(&out, MAP_STAGE_STRIP, 255, {});
    return out;
}

MapBytes MapSoundBytes(uint16_t globalFirst, uint16_t globalSecond, const std::vector<MapSoundSource>& sources,
                       uint32_t version) {
    MapBytes out;
    MapPutU32(&out, 0x6D736E64);
    MapPutU32(&out, version);
    MapBytes global;
    MapPutU16(&global, globalFirst);
    MapPutU16(&global, globalSecond);
    // The global pair has a section of its own, written even when both values are 0, ahead of the
    // sources in section 1.
    MapPutSection(&out, MAP_STAGE_STRIP, 0, global);
    MapBytes body;
    MapPutU16(&body, (uint16_t)sources.size());
    for (const MapSoundSource& source : sources) {
        MapPutU16(&body, source.first);
        MapPutU16(&body, source.second);
        MapPutF32(&body, source.x);
        MapPutF32(&body, source.y);
        // The order a, c, b is the stored one; sorting these lines by name would swap two
        // distances.
        MapPutU32(&body, source.a);
        MapPutU32(&body, source.c);
        MapPutU32(&body, source.b);
    }
    MapPutSection(&out, MAP_STAGE_STRIP, 1, body);
    MapPutSection(&out, MAP_STAGE_STRIP, 255, {});
    return out;
}
