// How an instance looks besides its bones: submodel colours from the tint and the colour tracks, material
// constants from the value tracks, and visibility tracks switching parts on and off as the primary sequence plays.
// Track records are the skeleton's as stored: {hash, key count n}, n tick times, n values.
#include <bit>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;

namespace {

constexpr unsigned TRACK_HEAD = 8;
// Visibility tracks hold one more word, the initial state, between the key count and the times.
constexpr unsigned VIS_TRACK_HEAD = 12;
constexpr uint32_t MTL_FLAG_NO_EFFECT_TRACK = 0x1; // clouds and lightnings on it take no track colour
constexpr uint32_t MTL_FLAG_FOLLOWS_SEQUENCE = 0x4;
// The kind is a two-bit field, not separate flags. Its fourth value, 0, has no name here and means
// four floats per key.
enum : uint32_t {
    VALUE_FOLLOWS_SEQUENCE = 0x1,
    VALUE_KIND = 0x6,
    VALUE_F32 = 0x2,
    VALUE_COLOR = 0x4,
    VALUE_BYTE = 0x6,
};
constexpr unsigned MAX_CONSTANTS = 255;

float F32(const uint8_t* data) {
    return std::bit_cast<float>(ReadLe32(data));
}

// The primary position for a track that follows the sequence, else the clock looped over the track's span.
int32_t TrackTime(const CModel* model, const uint8_t* track, bool follows) {
    if (follows) return model->m_primary.position;
    uint32_t n = ReadLe32(track + 4);
    if (!n) return 0;
    // Subtracting in 64 bits avoids overflow for keys far apart. Keys from 0 to 400 at clock 1000
    // give time 200; a single key has span 0 and must not reach the modulo.
    int64_t span = (int64_t)(int32_t)ReadLe32(track + TRACK_HEAD + 4 * (n - 1)) - (int32_t)ReadLe32(track + TRACK_HEAD);
    return span > 0 ? (int32_t)(s_model.clock % span) : 0;
}

struct MaterialColor {
    uint32_t flags;
    uint32_t track; // from 1; 0 none
};

MaterialColor ColorOfMaterial(const ModelGeometry* geometry, uint32_t material) {
    // Material numbers run through the layered materials first and the binary ones after: with 5
    // layered materials, number 7 is binary material 2. A layered material with a pixel shader
    // reports no track, so it gets the plain tint.
    if (material < geometry->m_layeredMtlCount) {
        const ModelLayeredMtl& mtl = geometry->m_layeredMtls[material];
        return {mtl.blendFlags, mtl.pixelShaderId ? 0 : mtl.colorTrack};
    }
    const ModelBinaryMtl& mtl = geometry->m_binaryMtls[material - geometry->m_layeredMtlCount];
    return {mtl.blendFlags, mtl.colorTrack};
}

// The caller has to rule out track 0, since the index is lowered by one. The fallback is white
// with the instance's alpha, so 0.5 gives 0x7FFFFFFF.
uint32_t TrackColor(const CModel* model, const ModelRecordTable& tracks, const MaterialColor& mtl, float alpha) {
    // A lineage skeleton may hold fewer tracks than the one the index was found in.
    if (!tracks.count || mtl.track > tracks.count) return 0x00FFFFFF | ((uint32_t)(alpha * 255) & 0xFF) << 24;
    const uint8_t* track = tracks.records[mtl.track - 1];
    return ColorAt(track, TrackTime(model, track, mtl.flags & MTL_FLAG_FOLLOWS_SEQUENCE), alpha);
}

// The value of a track at the time, by the kind bits of the value animation.
void TrackValue(const uint8_t* track, uint32_t kind, int32_t time, float out[4]) {
    uint32_t n = ReadLe32(track + 4);
    const uint8_t* times = track + TRACK_HEAD;
    // The values follow directly after the n times, so their place depends on the count: with 3
    // keys they start at byte 8 + 12 = 20.
    const uint8_t* values = times + 4 * n;
    if (kind == VALUE_COLOR) {
        uint32_t color = ColorAt(track, time, 1);
        // The packed colour has alpha on top, while the constant wants red first: 0xFF804000
        // becomes about 0.5, 0.25, 0, 1.
        const unsigned channels[4] = {16, 8, 0, 24}; // red, green, blue, alpha
        for (unsigned c = 0; c < 4; ++c)
            out[c] = (float)((color >> channels[c]) & 0xFF) / 255;
        return;
    }
    KeyPos at = KeyAtBytes(times, n, time);
    // Keeps the second read inside the track when the index is already the last key, as with a
    // single key.
    uint32_t next = at.index + 1 < n ? at.index + 1 : at.index;
    if (kind == VALUE_BYTE) {
        float b0 = values[at.index], b1 = values[next];
        // The mix is cut to a whole byte before the division: halfway between 100 and 201 is
        // 150.5, which becomes 150 / 255.
        float v = (float)(uint32_t)(b0 + at.fraction * (b1 - b0)) / 255;
        out[0] = out[1] = out[2] = out[3] = v;
        return;
    }
    // Keys are packed width floats each, so component 1 of key 2 in a four-float track is float 4
    // * 2 + 1 = 9. A single float is copied to all four components afterwards.
    unsigned width = kind == VALUE_F32 ? 1 : 4;
    for (unsigned c = 0; c < width; ++c) {
        float v0 = F32(values + 4 * (width * at.index + c)), v1 = F32(values + 4 * (width * next + c));
        out[c] = v0 + at.fraction * (v1 - v0);
    }
    if (width == 1) out[1] = out[2] = out[3] = out[0];
}

} // namespace

// A constant's track number counts within the table of its kind, so the table chosen here and the
// decoding in TrackValue must go by the same kind bits.
const ModelRecordTable& IModel::ValueTable(const ModelSkeleton* skeleton, uint32_t flags) {
    switch (flags & VALUE_KIND) {
    case VALUE_COLOR: return skeleton->m_tables[MODEL_SKEL_TABLE_0X40];
    case VALUE_F32: return skeleton->m_tables[MODEL_SKEL_TABLE_0X800];
    case VALUE_BYTE: return skeleton->m_tables[MODEL_SKEL_TABLE_0X2000];
    default: return skeleton->m_tables[MODEL_SKEL_TABLE_0X1000];
    }
}

void IModel::ColorsUpdate(CModel* model) {
    if (!(model->m_flags & (MODEL_FLAG_COLOURS_DIRTY | MODEL_FLAG_COLOUR_ANIMS))) return;
    float alpha = (float)model->m_currentOpacity / 255;
    uint32_t tint = Tint(model);
    // Remembered before the flag is cleared, because the loop needs it: tracked colours are set on
    // every pass, the plain tint just when something changed.
    bool dirty = model->m_flags & MODEL_FLAG_COLOURS_DIRTY;
    model->m_flags &= ~MODEL_FLAG_COLOURS_DIRTY;
    if (model->m_flags & MODEL_FLAG_OPAQUE_ONLY) return;
    const ModelGeometry* geometry = model->m_geom;
    const ModelRecordTable& tracks = Block(model, model->m_primary.sequence)->m_tables[MODEL_SKEL_TABLE_0X40];
    // Geosets, clouds, cloths, lightnings; streak groups are coloured by their emitters.
    const uint32_t clouds = geometry->m_geoCount, cloths = clouds + geometry->m_cloudCount,
                   lightnings = cloths + geometry->m_cloths.count, end = lightnings + geometry->m_lightningCount;
    for (uint32_t i = 0; i < end; ++i) {
        MaterialColor mtl = ColorOfMaterial(geometry, model->m_submodelMtls[i]);
        // With 4 geosets, 2 clouds, 1 cloth and 3 lightnings the limits are 4, 6, 7 and 10, so
        // submodels 4, 5 and 7 to 9 are effects. Their material may refuse the track colour, and
        // they then fall back to the tint.
        bool effect = (i >= clouds && i < cloths) || i >= lightnings;
        if (mtl.track && !(effect && (mtl.flags & MTL_FLAG_NO_EFFECT_TRACK))) {
            uint32_t color = TrackColor(model, tracks, mtl, alpha);
            GrModelSetSubmodelColor(model->m_grModel, i, &color);
        } else if (dirty) {
            GrModelSetSubmodelColor(model->m_grModel, i, &tint);
        }
    }
}

void IModel::ValuesUpdate(CModel* model) {
    if (!(model->m_flags & MODEL_FLAG_VALUE_ANIMS)) return;
    const ModelGeometry* geometry = model->m_geom;
    const ModelSkeleton* skeleton = model->m_skel;
    float values[MAX_CONSTANTS][4];
    // Each constant is worked out once here and then handed to every submodel whose material uses
    // it. The tracks come from the own skeleton, even while the primary sequence plays from a
    // lineage one.
    for (uint32_t j = 0; j < geometry->m_constCount; ++j) {
        const ModelConstant& constant = geometry->m_constants[j];
        values[j][0] = values[j][1] = values[j][2] = values[j][3] = 0;
        if (!constant.track) continue;
        const uint8_t* track = ValueTable(skeleton, constant.firstWord).records[constant.track - 1];
        TrackValue(track, constant.firstWord & VALUE_KIND,
                   TrackTime(model, track, constant.firstWord & VALUE_FOLLOWS_SEQUENCE), values[j]);
    }
    // Set 0 serves opaque drawing and set 1 the see-through case: opacity 200 picks set 1 unless
    // the model is opaque only.
    bool opaque = (model->m_flags & MODEL_FLAG_OPAQUE_ONLY) || model->m_currentOpacity >= 255;
    const ModelMaterialSet* set = model->m_mtls[opaque ? 0 : 1];
    for (unsigned i = 0; i < model->m_submodelMtls.Count(); ++i) {
        uint32_t m = model->m_submodelMtls[i];
        // animFirst and animEnd bound the material's stretch of animConsts, end excluded; equal
        // values mean no animated constants.
        for (uint32_t k = set->animFirst[m]; k < set->animEnd[m]; ++k) {
            uint32_t j = set->animConsts[k];
            GrModelSetSubmodelConstant(model->m_grModel, i, geometry->m_constants[j].id, values[j]);
        }
    }
}

namespace {

void SubmodelShow(CModel* model, uint32_t index, bool shown) {
    GrModelSetSubmodelVisible(model->m_grModel, index, shown);
    // The second model follows under the same condition as in BonePass, so its bones and visible
    // parts stay in step with the first.
    if (model->m_grModel2 && (model->m_flags & MODEL_FLAG_EFFECT_BONES))
        GrModelSetSubmodelVisible(model->m_grModel2, index, shown);
}

// The objects of the geometry's list for the track (checked when the geometry was first built).
void VisibilityObjectsShow(CModel* model, uint32_t track, bool shown) {
    const ModelGeometry* geometry = model->m_geom;
    if (!model->Loaded() || track >= geometry->m_visObjects.count) return;
    // A list is a count followed by pairs of kind and index, 8 bytes each. The indices are used
    // unchecked below, which relies on VisibilityObjectsCheck having filtered the list.
    const uint8_t* list = geometry->m_visObjects.records[track];
    for (uint32_t o = 0, count = ReadLe32(list); o < count; ++o) {
        uint32_t kind = ReadLe32(list + 4 + 8 * o), index = ReadLe32(list + 8 + 8 * o);
        switch (kind) {
        case MODEL_VIS_GEOSET:
        case MODEL_VIS_GEOSET_ALSO: SubmodelShow(model, index, shown); break;
        case MODEL_VIS_LIGHT: (shown ? GrLightEnable : GrLightDisable)(model->m_lights[index]); break;
        case MODEL_VIS_CLOUD: model->m_clouds[index].active = shown; break;
        case MODEL_VIS_ACTION_POINT: model->m_actionPoints[index].visible = shown; break;
        default: // MODEL_VIS_CLOTH
            // Cloths are submodels behind the geosets and clouds, the same numbering ColorsUpdate
            // walks.
            SubmodelShow(model, geometry->m_geoCount + geometry->m_cloudCount + index, shown);
            break;
        }
    }
}

} // namespace

void IModel::VisibilityObjectsCheck(ModelGeometry* geometry, const ModelSkeleton* skeleton) {
    // Indexed by object kind, so the order must match the MODEL_VIS_ values; a new kind needs its
    // limit here and a case in VisibilityObjectsShow.
    const uint32_t limits[] = {geometry->m_geoCount,         geometry->m_lightCount,   geometry->m_cloudCount,
                               skeleton->m_actionPointCount, geometry->m_cloths.count, geometry->m_geoCount};
    for (uint32_t j = 0; j < geometry->m_visObjects.count; ++j) {
        auto* list = const_cast<uint8_t*>(geometry->m_visObjects.records[j]);
        uint32_t kept = 0;
        for (uint32_t o = 0, count = ReadLe32(list); o < count; ++o) {
            uint32_t kind = ReadLe32(list + 4 + 8 * o), index = ReadLe32(list + 8 + 8 * o);
            constexpr uint32_t KINDS = sizeof limits / sizeof limits[0];
            if (kind >= KINDS) {
                LogContent(skeleton, "visibility object kind", kind, KINDS);
                continue;
            }
            if (index >= limits[kind]) {
                LogContent(skeleton, "visibility object", index, limits[kind]);
                continue;
            }
            // Closes the gaps in place. kept never passes o, so no unread pair is overwritten: if
            // the second of four is bad, the third and fourth move down one and the count becomes
            // 3.
            MemCopy(list + 4 + 8 * kept++, list + 4 + 8 * o, 8);
        }
        WriteLe32(list, kept);
    }
}

void IModel::VisibilityUpdate(CModel* model) {
    if (!model->m_skel->m_tables[MODEL_SKEL_TABLE_VIS_TRACKS].count) return;
    const ModelRecordTable& tracks = Block(model, model->m_primary.sequence)->m_tables[MODEL_SKEL_TABLE_VIS_TRACKS];
    int32_t time = model->m_primary.position;
    // Each track owns the bit of m_visibility with its own number, hence the limit of 32.
    for (uint32_t i = 0; i < tracks.count && i < 32; ++i) {
        const uint8_t* track = tracks.records[i];
        // The gate names another track's bit, and the track is off while that bit is off. Gates
        // with a lower number were already updated in this pass; higher ones still show the
        // previous state.
        uint32_t gate = ReadLe32(track) % 32, n = ReadLe32(track + 4), initial = ReadLe32(track + 8);
        bool on = false;
        if ((model->m_visibility >> gate) & 1 && n) {
            // The first key only marks the beginning; the state flips at every later key.
            uint32_t k = KeyIndexAtBytes(track + VIS_TRACK_HEAD, n, time);
            // With initial 0 and keys at 0, 100 and 200, time 50 gives k = 0 and off, time 150
            // gives k = 1 and on. An initial of 1 reverses both.
            on = (k & 1) != initial;
        }
        uint32_t bit = 1u << i;
        // Objects are touched only when the state changes, so m_visibility must match what was
        // last shown.
        if (on == ((model->m_visibility & bit) != 0)) continue;
        model->m_visibility ^= bit;
        VisibilityObjectsShow(model, i, on);
    }
}
