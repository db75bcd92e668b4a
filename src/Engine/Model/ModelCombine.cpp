// Combining: the geometry files of a composite model's parts, made for one skeleton, become one geometry (a
// geoset per combined material and visibility track, the cloths and clouds of every file) and the skeleton copy
// keeps only the transforms and action points they use. Everything a file could break is checked before the
// file takes part, so a damaged part is left out with a log line and the others still combine.
#include <algorithm>
#include <bit>
#include <type_traits>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelCombineLocal.h"
#include "Engine/Model/ModelFileLocal.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;
using namespace ModelFx;

namespace {

// Layout of an action point: a word, the position as three floats at 4, the transform at 16 and
// the visibility track at 20, 24 bytes in all.
constexpr unsigned ACTION_POINT_BYTES = 24;
constexpr unsigned POINT_POSITION = 4, POINT_TRANSFORM = 16, POINT_TRACK = 20;
// A part file's emitter names the transform it rides on with its point word, and where on it with these floats.
constexpr unsigned EMITTER_OFFSET = 68;
// Offset of the word in a cloud record that counts its emitters.
constexpr unsigned CLOUD_EMITTERS = 80;
constexpr unsigned PLANE_BYTES = 16;
// A transform-set record is a 16-byte head, whose last word is the count, followed by that many
// transform words.
constexpr unsigned DEFORMER_HEAD = 16, DEFORMER_COUNT = 12;
constexpr unsigned TEX_ANIM_HASH = 16;
// The low byte of a bone's flag word is its 1-based parent on input, 0 for none. Prune replaces it
// with a pop count and puts the number of action points from bit 8 up; the two file bits are
// carried over.
constexpr uint32_t BONE_PARENT = 0xFF, BONE_POINTS_SHIFT = 8, BONE_NO_SLOT = 0x10000000, BONE_FILE_BITS = 0xC0000000;
constexpr uint32_t MAX_POINTS_PER_TRANSFORM = 31, MAX_POP = 0xFF;
constexpr unsigned MAX_GROUPS = 256;

// BONE is a transform reported used by ModelCombineVertices and gets a bone index. ANCESTOR is
// kept for its action points or its descendants, without a bone index.
enum : uint8_t { UNUSED = 0, BONE = 1, ANCESTOR = 2 };

// One entry per transform of the skeleton as it came, found by the old index. The state and the
// action point count are complete before Prune, which fills in the rest; the writers after it only
// read.
struct Remap {
    uint8_t state;
    int32_t output; // in the kept transforms, -1 dropped
    int32_t bone;   // among the kept bones, -1 none
    uint32_t actionPoints;
    uint32_t flags; // the new flag word
};

// An action point on its way to the new skeleton. Its transform stays the old index until
// RewriteSkeleton writes the new one.
struct Point {
    uint8_t record[ACTION_POINT_BYTES];
    uint32_t transform;
};

// Per part of a file: its visibility track (0 none).
struct Tracks {
    TArray<uint32_t> geosets, clouds, cloths;
};

// The memory comes zeroed. The writers below store it in the output geometry or the skeleton,
// which keep it after the combining ends.
template <typename T> T* Alloc(uint64_t count) {
    return (T*)MemAlloc((unsigned)(count * sizeof(T)), MEM_ZERO, __FILE__, __LINE__);
}

void Zero(TArray<uint32_t>* list, uint32_t count) {
    list->SetCountExact(count);
    MemZero(list->Ptr(), (size_t)count * sizeof(uint32_t));
}

// Works in phases that must keep their order: gather the files into combos, mark the transforms in
// use, prune, then write the skeleton and the geometry. Gathered parts point into the files' own
// memory, so the files must stay loaded until Run returns.
class CCombine {
public:
    CCombine(ModelGeometry* output, ModelSkeleton* skeleton, const HGrTexture* blitTexs)
        : m_out(output), m_skel(skeleton), m_blits(blitTexs) {
        ModelComboSetInit(&m_set);
    }
    ~CCombine() { ModelComboSetFree(&m_set); }

    void Run(unsigned count, ModelGeometry* const* files, uint32_t* results) {
        // Cleared first, so that every early way out reports 0 for files that took no part. A file
        // that does take part gets its class flags.
        for (unsigned i = 0; i < count; ++i)
            results[i] = 0;
        m_out->m_skeletonSignature = m_skel->m_modelSignature;
        m_out->m_visSignature = m_skel->m_visSignature;
        // Must pass before anything else, since Prune uses parent - 1 as an index and RewriteBones
        // reads the lineage skeletons with the same indices.
        if (!SkeletonFits()) return;
        m_remap.SetCountExact(m_skel->m_geoAnimCount);
        // Zero stands for UNUSED with no action points.
        MemZero(m_remap.Ptr(), (size_t)m_remap.Count() * sizeof(Remap));
        for (unsigned i = 0; i < count; ++i)
            Gather(files[i], &results[i]);
        TArray<uint8_t> used;
        used.SetCountExact(m_skel->m_geoAnimCount);
        MemZero(used.Ptr(), used.Count());
        ModelCombineVertices(&m_set, &used);
        // Set outright, while Count and Prune change only entries still UNUSED, so a bone is not
        // turned back into an ancestor.
        for (unsigned t = 0; t < used.Count(); ++t)
            if (used[t]) m_remap[t].state = BONE;
        CheckGroupCounts();
        TArray<uint32_t> pointAt, emitterPoint;
        ActionPoints(&pointAt, &emitterPoint);
        // The skeleton is still untouched here. A failure therefore leaves it whole, and all
        // results go back to 0 because no part was written.
        if (!Prune()) {
            for (unsigned i = 0; i < count; ++i)
                results[i] = 0;
            return;
        }
        // Must come before RewriteSkeleton, because it reads the skeleton's action points by their
        // old indices.
        VisibilityLists(pointAt);
        RewriteSkeleton();
        ModelComboNumber(&m_set);
        ModelComboWriteTables(&m_set, m_out);
        // Looks up the hashes in the output's layers and texture transforms, so the tables have to
        // be written first.
        PruneTexAnims();
        // A plain copy of the bone numbers by old transform, -1 where the transform has none.
        TArray<int32_t> bones;
        bones.SetCountExact(m_remap.Count());
        for (unsigned t = 0; t < m_remap.Count(); ++t)
            bones[t] = m_remap[t].bone;
        ModelCombineGeosets(&m_set, bones, m_out);
        WriteClouds(emitterPoint);
        WriteCloths();
        m_out->m_groupCount = m_boneCount;
    }

private:
    void Log(const char16_t* name, const char* why, unsigned value) const {
        char16_t shown[MAX_PATH];
        LogMsgA(LOG_TYPE_ERROR, "Model: combining '%S' for '%S': %s %u", IModelFile::DisplayName(name, shown, MAX_PATH),
                m_skel->m_name, why, value);
    }
    // Returns false every time, so that a check can log and fail in one statement.
    bool Refuse(const ModelGeometry* file, const char* why, unsigned value) const {
        Log(file->m_name, why, value);
        return false;
    }

    // Transforms stored depth first, each naming an earlier parent; lineage skeletons of the same size.
    bool SkeletonFits() const {
        // The parent is 1-based, so parent <= t means an earlier transform: transform 3 may hold 0
        // to 3, which is none or transforms 0 to 2.
        for (uint32_t t = 0; t < m_skel->m_geoAnimCount; ++t)
            if ((m_skel->m_bones[t].flags & BONE_PARENT) > t) {
                LogContent(m_skel, "parent of transform", t, m_skel->m_geoAnimCount);
                return false;
            }
        // The lineage skeletons are pruned with the same remap table, which fits only if they have
        // as many transforms.
        for (uint32_t k = 0; k < m_skel->m_lineageCount; ++k)
            if (!m_skel->m_lineage[k] || m_skel->m_lineage[k]->m_geoAnimCount != m_skel->m_geoAnimCount) {
                LogContent(m_skel, "transforms of lineage skeleton", k, m_skel->m_lineageCount);
                return false;
            }
        return true;
    }

    // The range test that later steps rely on when they index m_remap with a number from a file.
    bool Transform(uint32_t t) const { return t < m_skel->m_geoAnimCount; }

    // The file's visibility objects onto its parts; a kind that cannot be combined refuses the file.
    bool ReadTracks(const ModelGeometry* file, Tracks* tracks) const {
        // Every part starts with track 0, none. List j sets its parts to j + 1, so geoset 2 named
        // by list 0 gets track 1, and a later list naming the same part wins.
        Zero(&tracks->geosets, file->m_geoCount);
        Zero(&tracks->clouds, file->m_cloudCount);
        Zero(&tracks->cloths, file->m_cloths.count);
        const ModelRecordTable& lists = file->m_visObjects;
        // Bounds the tracks, so that VisibilityLists can use track - 1 as an index into its lists.
        if (lists.count > m_skel->m_tables[MODEL_SKEL_TABLE_VIS_TRACKS].count)
            return Refuse(file, "visibility tracks beyond the skeleton's", lists.count);
        for (uint32_t j = 0; j < lists.count; ++j) {
            const uint8_t* list = lists.records[j];
            // A list is a count followed by pairs of kind and index, 8 bytes each.
            uint32_t objects = ReadLe32(list);
            for (uint32_t o = 0; o < objects; ++o) {
                uint32_t kind = ReadLe32(list + 4 + 8 * o), index = ReadLe32(list + 8 + 8 * o);
                TArray<uint32_t>* parts = kind == MODEL_VIS_GEOSET  ? &tracks->geosets
                                          : kind == MODEL_VIS_CLOUD ? &tracks->clouds
                                          : kind == MODEL_VIS_CLOTH ? &tracks->cloths
                                                                    : nullptr;
                // Passed over before the index is tested: the combined lists take action points
                // from the skeleton's own records.
                if (kind == MODEL_VIS_ACTION_POINT) continue;
                if (kind == MODEL_VIS_LIGHT) LogMsgA(LOG_TYPE_ERROR, "unsupported visobject");
                // Lights end up here as well, so their message is followed by the refusal of the
                // file.
                if (!parts) return Refuse(file, "visibility object of kind", kind);
                if (index >= parts->Count()) return Refuse(file, "visibility object beyond its parts", index);
                (*parts)[index] = j + 1;
            }
        }
        return true;
    }

    bool CloudsFit(const ModelGeometry* file) const {
        // Summed in 64 bits, so that damaged counts cannot wrap round to a total that fits.
        uint64_t emitters = 0, obstacles = 0;
        for (uint32_t c = 0; c < file->m_cloudCount; ++c) {
            const uint8_t* cloud = file->m_sClouds + CLOUD_BYTES * c;
            // Written as a negated comparison so that a NaN is refused along with negative scales.
            if (!(std::bit_cast<float>(ReadLe32(cloud + CLOUD_SCALE)) >= 0)) return Refuse(file, "scale of cloud", c);
            // A negative group means the cloud follows no transform, and WriteClouds leaves it as
            // it is.
            auto group = (int32_t)ReadLe32(cloud + CLOUD_GROUP);
            if (group >= 0 && !Transform((uint32_t)group)) return Refuse(file, "transform of cloud", c);
            emitters += ReadLe32(cloud + CLOUD_EMITTERS);
            obstacles += ReadLe32(cloud + CLOUD_OBSTACLE_COUNT);
        }
        // The emitters have to match exactly, because Gather makes room by the clouds' counts and
        // fills it from the file's emitters. The obstacles need only fit, as each cloud takes the
        // next run of them.
        if (emitters != file->m_emitterCount) return Refuse(file, "emitters of the clouds", (unsigned)emitters);
        if (obstacles > file->m_obstacleCount) return Refuse(file, "obstacles of the clouds", (unsigned)obstacles);
        // In a part file this word is a transform, which ActionPoints uses to index m_remap.
        for (uint32_t e = 0; e < file->m_emitterCount; ++e)
            if (!Transform(ReadLe32(file->m_emitters + EMITTER_BYTES * e + EMITTER_POINT)))
                return Refuse(file, "transform of emitter", e);
        return true;
    }

    bool ClothsFit(const ModelGeometry* file) const {
        for (uint32_t c = 0; c < file->m_cloths.count; ++c) {
            const uint8_t* cloth = file->m_cloths.records[c];
            ModelClothLayout layout = ModelClothLayoutOf(cloth);
            uint64_t sum = 0;
            // The groups divide the transform references among them, so their sizes must add up:
            // groups of 3 and 2 need exactly 5 references. An empty group or one above the limit
            // refuses the file.
            for (uint32_t g = 0; g < layout.groupCount; ++g) {
                uint32_t n = ReadLe32(cloth + layout.groups + 4 * g);
                if (!n || n > MODEL_COMBINE_MAX_TRANSFORMS) return Refuse(file, "transforms of a group of cloth", c);
                sum += n;
            }
            if (sum != layout.transformCount) return Refuse(file, "transform references of cloth", c);
            for (uint32_t i = 0; i < layout.transformCount; ++i)
                if (!Transform(ReadLe32(cloth + layout.transforms + 4 * i)))
                    return Refuse(file, "transform of cloth", c);
            // Checked like the references above, because WriteCloths replaces both through m_remap
            // without a test of its own.
            for (uint32_t k = 0; k < layout.colliderCount; ++k)
                if (!Transform(ReadLe32(cloth + layout.colliders + CLOTH_COLLIDER_BYTES * k)))
                    return Refuse(file, "collider bone of cloth", c);
        }
        return true;
    }

    // The loader checked the groups against the palette and the vertices against the groups.
    bool GeosetsFit(const ModelGeometry* file) const {
        for (uint32_t g = 0; g < file->m_geoCount; ++g) {
            const ModelGeoHdr& hdr = file->m_geoHdrs[g];
            for (uint32_t b = 0; b < hdr.boneCount; ++b)
                if (!Transform(hdr.bones[b])) return Refuse(file, "transform of geoset", g);
        }
        return true;
    }

    void Gather(const ModelGeometry* file, uint32_t* result) {
        // A file made for another skeleton or another set of tracks is passed over without a log
        // line, and its result stays 0.
        if (file->m_skeletonSignature != m_skel->m_modelSignature || file->m_visSignature != m_skel->m_visSignature)
            return;
        Tracks tracks;
        if (!ReadTracks(file, &tracks)) return;
        // A combo collects geosets, cloths and clouds, so a file with other parts is refused as a
        // whole.
        if (file->m_lightCount || file->m_lightningCount || file->m_streakSystemCount) {
            Refuse(file, "lights, lightning or streaks in a part:", file->m_lightCount);
            return;
        }
        // The last check on the file as a whole. Nothing has been added to the output or the
        // combos yet, so a refused file leaves no trace in them.
        if (!CloudsFit(file) || !ClothsFit(file) || !GeosetsFit(file)) return;
        *result = file->m_classFlags;
        m_out->m_classFlags |= file->m_classFlags;
        m_out->m_geometryFlags |= file->m_geometryFlags;
        // The lookups get the flags of all files accepted so far, this one included, so the order
        // of the files can matter.
        uint32_t flags = m_out->m_geometryFlags;
        // Number of the cloud's first obstacle in the file: clouds with 2, 0 and 3 obstacles start
        // at 0, 2 and 2.
        uint32_t obstacle = 0;
        for (uint32_t c = 0; c < file->m_cloudCount; ++c) {
            const uint8_t* record = file->m_sClouds + CLOUD_BYTES * c;
            uint32_t obstacles = ReadLe32(record + CLOUD_OBSTACLE_COUNT);
            ModelCombo* combo = ModelComboLookup(&m_set, file->m_name, file, ReadLe32(record + CLOUD_MATERIAL), flags,
                                                 tracks.clouds[c], m_blits);
            // A part for which the lookup gives no combo is dropped, and the rest of the file goes
            // on.
            if (combo) {
                // The cloud's emitters take a run of slots in the combo: with 4 there already, a
                // cloud of 3 gets slots 4 to 6, filled by each emitter's number within the cloud.
                uint32_t first = combo->emitters.Count(), emitters = ReadLe32(record + CLOUD_EMITTERS);
                combo->clouds.Add({file, record, first, emitters, obstacle, obstacles});
                // The loader keeps the emitters in draw order, each with its number within its cloud.
                combo->emitters.SetCount(first + emitters);
                for (uint32_t e = 0; e < file->m_emitterCount; ++e)
                    if (file->m_emitterCloud[e] == c)
                        combo->emitters[first + file->m_emitterRank[e]] = file->m_emitters + EMITTER_BYTES * e;
            }
            // Advanced for a dropped cloud too, or the clouds after it would take the wrong
            // obstacles.
            obstacle += obstacles;
        }
        for (uint32_t c = 0; c < file->m_cloths.count; ++c) {
            const uint8_t* record = file->m_cloths.records[c];
            ModelCombo* combo = ModelComboLookup(&m_set, file->m_name, file, ReadLe32(record + CLOTH_MATERIAL), flags,
                                                 tracks.cloths[c], m_blits);
            if (combo) combo->cloths.Add(record);
        }
        for (uint32_t g = 0; g < file->m_geoCount; ++g) {
            const ModelGeoHdr& hdr = file->m_geoHdrs[g];
            ModelCombo* combo =
                ModelComboLookup(&m_set, file->m_name, file, hdr.materialIndex, flags, tracks.geosets[g], m_blits);
            if (combo) ModelComboAddGeoset(combo, &hdr);
        }
    }

    // Counts the groups with flags set in each combo. Going over the limit is logged for the first
    // such combo and does not stop the combining.
    void CheckGroupCounts() const {
        for (unsigned c = 0; c < m_set.combos.Count(); ++c) {
            const ModelCombo* combo = m_set.combos[c];
            unsigned groups = 0;
            for (unsigned g = 0; g < combo->groups.Count(); ++g)
                groups += combo->groups[g]->flags ? 1 : 0;
            if (groups <= MAX_GROUPS) continue;
            LogMsgA(LOG_TYPE_ERROR, "Too many groups for '%S'", m_skel->m_name);
            return;
        }
    }

    // A transform with an action point is kept even if nothing is skinned to it, as an ancestor
    // without a bone index.
    void Count(Point* point) {
        Remap& entry = m_remap[point->transform];
        if (entry.state == UNUSED) entry.state = ANCESTOR;
        ++entry.actionPoints;
    }

    // The skeleton's own action points (not for a geometry without them), then one per emitter, sorted by
    // transform. pointAt gets the new place of each of the skeleton's, emitterPoint that of each emitter in
    // combo, cloud and emitter order.
    void ActionPoints(TArray<uint32_t>* pointAt, TArray<uint32_t>* emitterPoint) {
        TArray<Point> points;
        TArray<uint32_t> sources; // the skeleton's index, or its count plus the emitter's number
        uint32_t own = m_skel->m_actionPointCount;
        Zero(pointAt, own);
        // All bits set marks an action point that is left out, and VisibilityLists skips those.
        MemSet(pointAt->Ptr(), 0xFF, (size_t)own * sizeof(uint32_t));
        if (!(m_out->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMPOSITED)) {
            for (uint32_t k = 0; k < own; ++k) {
                Point point;
                MemCopy(point.record, m_skel->m_actionPoints + ACTION_POINT_BYTES * k, ACTION_POINT_BYTES);
                point.transform = ReadLe32(point.record + POINT_TRANSFORM);
                // A point on a transform out of range is dropped alone, and its pointAt entry
                // keeps the mark.
                if (!Transform(point.transform)) {
                    LogContent(m_skel, "transform of action point", k, own);
                    continue;
                }
                Count(&point);
                points.Add(point);
                sources.Add(k);
            }
        }
        uint32_t emitters = 0;
        for (unsigned c = 0; c < m_set.combos.Count(); ++c) {
            const ModelCombo* combo = m_set.combos[c];
            for (unsigned e = 0; e < combo->emitters.Count(); ++e) {
                const uint8_t* emitter = combo->emitters[e];
                // The point made for an emitter starts as zeros and gets just a position and a
                // transform, so it names no visibility track.
                Point point = {};
                MemCopy(point.record + POINT_POSITION, emitter + EMITTER_OFFSET, 12);
                point.transform = ReadLe32(emitter + EMITTER_POINT);
                WriteLe32(point.record + POINT_TRANSFORM, point.transform);
                Count(&point);
                points.Add(point);
                // Emitters are numbered on from the skeleton's own points, across combos.
                // WriteClouds must walk combos and emitters in the same order, as it finds each
                // emitter's point by this number.
                sources.Add(own + emitters++);
            }
        }
        // Sorts indices rather than points, so that sources can be followed along. Points on
        // transforms 5, 2, 5 give the order 1, 0, 2, and the stable sort keeps the skeleton's
        // points ahead of the emitters' on the same transform.
        TArray<uint32_t> order;
        order.SetCountExact(points.Count());
        for (unsigned i = 0; i < order.Count(); ++i)
            order[i] = i;
        std::stable_sort(order.Ptr(), order.Term(),
                         [&points](uint32_t a, uint32_t b) { return points[a].transform < points[b].transform; });
        Zero(emitterPoint, emitters);
        m_points.SetCountExact(points.Count());
        for (unsigned i = 0; i < order.Count(); ++i) {
            m_points[i] = points[order[i]];
            uint32_t source = sources[order[i]];
            // The number tells which side the point came from, and the matching table learns its
            // new place.
            if (source < own)
                (*pointAt)[source] = i;
            else
                (*emitterPoint)[source - own] = i;
        }
    }

    // Ancestors of what is used are kept; the kept transforms get depth-first pop counts of their own.
    bool Prune() {
        uint32_t n = m_remap.Count();
        // Runs backwards because parents come first: by the time a transform is reached, its
        // descendants have already marked it, so one pass finds all ancestors.
        for (uint32_t t = n; t-- > 0;) {
            uint32_t parent = m_skel->m_bones[t].flags & BONE_PARENT;
            if (m_remap[t].state != UNUSED && parent && m_remap[parent - 1].state == UNUSED)
                m_remap[parent - 1].state = ANCESTOR;
        }
        // Holds the kept transforms from a root down to the last one kept, by old index.
        TArray<uint32_t> stack;
        int32_t output = 0, bone = 0;
        for (uint32_t t = 0; t < n; ++t) {
            Remap& entry = m_remap[t];
            entry.output = entry.bone = -1;
            if (entry.state == UNUSED) continue;
            // New numbers follow the old order. States BONE, ANCESTOR, UNUSED, BONE give outputs
            // 0, 1, -1, 2 and bones 0, -1, -1, 1.
            entry.output = output++;
            if (entry.state == BONE) entry.bone = bone++;
            uint32_t parent = m_skel->m_bones[t].flags & BONE_PARENT, pops = 0;
            // Pops until the parent is on top, or everything for a root. With 1 under 0, 2 under 1
            // and 3 under 0, transform 3 pops 2 and 1, so its count is 2.
            while (stack.Count() && (!parent || stack.Top() != parent - 1)) {
                stack.Trunc(stack.Count() - 1);
                ++pops;
            }
            // The pop count shares the flag word with the action points and must stay within its
            // byte, below bit 8.
            if (pops > MAX_POP || entry.actionPoints >= MAX_POINTS_PER_TRANSFORM) {
                LogContent(m_skel, pops > MAX_POP ? "depth at transform" : "action points on transform", t, n);
                return false;
            }
            // An ancestor with 2 pops and 3 action points becomes 0x10000302, plus the file bits
            // of its bone.
            entry.flags = pops | entry.actionPoints << BONE_POINTS_SHIFT |
                          (entry.state == ANCESTOR ? BONE_NO_SLOT : 0u) | (m_skel->m_bones[t].flags & BONE_FILE_BITS);
            stack.Add(t);
        }
        if (stack.Count() > MAX_POP) {
            LogContent(m_skel, "depth", stack.Count(), MAX_POP);
            return false;
        }
        // What is left on the stack is the number of pops still due after the last transform;
        // RewriteSkeleton stores it in the skeleton.
        m_depth = stack.Count();
        m_keptCount = (uint32_t)output;
        m_boneCount = (uint32_t)bone;
        return true;
    }

    // One list per visibility track of the skeleton: its action points (by their new place), then per combo
    // with the track its geoset, cloths and clouds (numbered across all combos).
    void VisibilityLists(const TArray<uint32_t>& pointAt) {
        uint32_t tracks = m_skel->m_tables[MODEL_SKEL_TABLE_VIS_TRACKS].count;
        if (!tracks) return;
        TArray<TArray<uint32_t>*> lists;
        for (uint32_t j = 0; j < tracks; ++j)
            lists.Add(new TArray<uint32_t>);
        // Tracks count from 1, so callers must rule out 0 and anything past the last list. Each
        // object adds two words, its kind and its index.
        auto add = [&lists](uint32_t track, uint32_t kind, uint32_t index) {
            lists[track - 1]->Add(kind);
            lists[track - 1]->Add(index);
        };
        for (uint32_t k = 0; k < pointAt.Count(); ++k) {
            if (pointAt[k] == 0xFFFFFFFF) continue;
            const uint8_t* record = m_skel->m_actionPoints + ACTION_POINT_BYTES * k;
            uint32_t track = ReadLe32(record + POINT_TRACK);
            // A point whose first word is 0 or that has no track appears in no list.
            if (!ReadLe32(record) || !track) continue;
            if (track > tracks)
                LogContent(m_skel, "visibility track of action point", k, tracks);
            else
                add(track, MODEL_VIS_ACTION_POINT, pointAt[k]);
        }
        // Running numbers in the order of the combos, which the cloth and cloud writers follow
        // too. They advance for combos without a track as well, and a combo without vertices takes
        // no geoset number.
        uint32_t geoset = 0, cloth = 0, cloud = 0;
        for (unsigned c = 0; c < m_set.combos.Count(); ++c) {
            const ModelCombo* combo = m_set.combos[c];
            if (uint32_t track = combo->visibility) {
                if (combo->vertexCount) add(track, MODEL_VIS_GEOSET, geoset);
                for (unsigned k = 0; k < combo->cloths.Count(); ++k)
                    add(track, MODEL_VIS_CLOTH, cloth + k);
                for (unsigned k = 0; k < combo->clouds.Count(); ++k)
                    add(track, MODEL_VIS_CLOUD, cloud + k);
            }
            geoset += combo->vertexCount ? 1 : 0;
            cloth += combo->cloths.Count();
            cloud += combo->clouds.Count();
        }
        // The lists go into one block: a pointer for each track, then the records. A list with one
        // object takes 12 bytes, an empty one 4.
        uint64_t bytes = 0;
        for (uint32_t j = 0; j < tracks; ++j)
            bytes += 4 + 4 * (uint64_t)lists[j]->Count();
        uint64_t pointers = (uint64_t)tracks * sizeof(const uint8_t*);
        auto* block = Alloc<uint8_t>(pointers + bytes);
        auto* records = (const uint8_t**)block;
        uint8_t* at = block + pointers;
        for (uint32_t j = 0; j < tracks; ++j) {
            records[j] = at;
            // The words come in pairs, so half of them is the number of objects, the same form
            // ReadTracks reads.
            WriteLe32(at, lists[j]->Count() / 2);
            MemCopy(at + 4, lists[j]->Ptr(), 4 * (size_t)lists[j]->Count());
            at += 4 + 4 * (size_t)lists[j]->Count();
            delete lists[j];
        }
        m_out->m_visObjects = {tracks, records};
    }

    // The transform-set records with their 1-based transforms renumbered (0 for a dropped one).
    void RenumberSets(ModelSkeleton* skeleton) const {
        // The table is rebuilt rather than patched, since the records may still belong to the
        // parent skeleton.
        ModelRecordTable& table = skeleton->m_tables[MODEL_SKEL_TABLE_0X4000];
        if (!table.count) return;
        uint64_t bytes = 0;
        for (uint32_t r = 0; r < table.count; ++r)
            bytes += DEFORMER_HEAD + 4 * (uint64_t)ReadLe32(table.records[r] + DEFORMER_COUNT);
        uint64_t pointers = (uint64_t)table.count * sizeof(const uint8_t*);
        auto* block = Alloc<uint8_t>(pointers + bytes);
        auto* records = (const uint8_t**)block;
        uint8_t* at = block + pointers;
        for (uint32_t r = 0; r < table.count; ++r) {
            uint32_t n = ReadLe32(table.records[r] + DEFORMER_COUNT);
            MemCopy(at, table.records[r], DEFORMER_HEAD + 4 * (size_t)n);
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* word = at + DEFORMER_HEAD + 4 * i;
                uint32_t t = ReadLe32(word);
                // Transform word 4 means old index 3: if that is now output 1, the new word is 2.
                // Words that are 0, out of range or dropped become 0, so the record keeps its
                // length.
                WriteLe32(word, t && t <= m_remap.Count() && m_remap[t - 1].output >= 0
                                    ? (uint32_t)m_remap[t - 1].output + 1
                                    : 0);
            }
            records[r] = at;
            at += DEFORMER_HEAD + 4 * (size_t)n;
        }
        const ModelSkeleton* parent = skeleton->m_parent;
        Replace(&table.records, records, parent ? parent->m_tables[MODEL_SKEL_TABLE_0X4000].records : nullptr);
    }

    // A copy's array is its parent's until the first rewrite.
    template <typename T> static void Replace(T** array, T* fresh, const void* parents) {
        // Frees the old array only if it is the skeleton's own. Freeing one still shared would
        // take it away from the parent.
        if ((const void*)*array != parents) MemFree(const_cast<std::remove_const_t<T>*>(*array));
        *array = fresh;
    }

    void RewriteBones(ModelSkeleton* skeleton) const {
        auto* bones = Alloc<ModelBone>(m_keptCount ? m_keptCount : 1);
        // Runs over the old number of transforms, held by m_remap, because m_geoAnimCount is
        // changed at the end.
        for (uint32_t t = 0, o = 0; t < m_remap.Count(); ++t) {
            if (m_remap[t].output < 0) continue;
            bones[o] = skeleton->m_bones[t];
            // The pop count and the other pruned bits are the same for every skeleton, but the
            // file bits come from each one's own bone.
            bones[o++].flags = (m_remap[t].flags & ~BONE_FILE_BITS) | (skeleton->m_bones[t].flags & BONE_FILE_BITS);
        }
        Replace(&skeleton->m_bones, bones, skeleton->m_parent ? skeleton->m_parent->m_bones : nullptr);
        skeleton->m_geoAnimCount = m_keptCount;
        RenumberSets(skeleton);
    }

    void RewriteSkeleton() {
        RewriteBones(m_skel);
        // The lineage skeletons lose the same transforms, so that one index still means the same
        // transform in all of them.
        for (uint32_t k = 0; k < m_skel->m_lineageCount; ++k)
            RewriteBones(m_skel->m_lineage[k]);
        m_skel->m_lastPopCount = m_depth;
        auto* points = Alloc<uint8_t>((uint64_t)ACTION_POINT_BYTES * (m_points.Count() ? m_points.Count() : 1));
        for (unsigned i = 0; i < m_points.Count(); ++i) {
            uint8_t* point = points + ACTION_POINT_BYTES * i;
            MemCopy(point, m_points[i].record, ACTION_POINT_BYTES);
            // The new index cannot be -1 here: Count marked the transform as used when the point
            // was added, and Prune numbers every transform in use.
            WriteLe32(point + POINT_TRANSFORM, (uint32_t)m_remap[m_points[i].transform].output);
        }
        // Replace takes one type for both pointers, so the fresh one has to be const like the
        // member.
        const uint8_t* fresh = points;
        Replace(&m_skel->m_actionPoints, fresh, m_skel->m_parent ? m_skel->m_parent->m_actionPoints : nullptr);
        m_skel->m_actionPointCount = m_points.Count();
    }

    // The skeleton keeps the texture animations that the written layers and texture transforms name.
    void PruneTexAnims() {
        // A plain search through the layers and then the texture transforms of the output.
        auto named = [this](uint32_t hash) {
            for (uint32_t s = 0; s < m_out->m_shaderCount; ++s)
                if (m_out->m_shaders[s].texTransformHash == hash) return true;
            for (uint32_t u = 0; u < m_out->m_uvAnimCount; ++u)
                if (m_out->m_uvAnims[u].secondWord == hash) return true;
            return false;
        };
        uint32_t kept = 0;
        // Sized for all animations although fewer may stay; those that do keep their order.
        auto* anims = Alloc<ModelTexAnim>(m_skel->m_texAnimCount ? m_skel->m_texAnimCount : 1);
        for (uint32_t i = 0; i < m_skel->m_texAnimCount; ++i)
            if (named(ReadLe32(m_skel->m_texAnims[i].data + TEX_ANIM_HASH))) anims[kept++] = m_skel->m_texAnims[i];
        Replace(&m_skel->m_texAnims, anims, m_skel->m_parent ? m_skel->m_parent->m_texAnims : nullptr);
        m_skel->m_texAnimCount = kept;
    }

    // Every combo's clouds with their emitters (on their new action points, in action point order) and
    // obstacles.
    void WriteClouds(const TArray<uint32_t>& emitterPoint) {
        // A first pass counts everything, so that each array can be allocated once at its final
        // size.
        uint32_t clouds = 0, emitters = 0, obstacles = 0;
        for (unsigned c = 0; c < m_set.combos.Count(); ++c)
            for (unsigned k = 0; k < m_set.combos[c]->clouds.Count(); ++k) {
                const ModelComboCloud& cloud = m_set.combos[c]->clouds[k];
                ++clouds;
                emitters += cloud.emitterCount;
                obstacles += cloud.obstacleCount;
            }
        if (!clouds) return;
        auto* records = Alloc<uint8_t>((uint64_t)CLOUD_BYTES * clouds);
        auto* sorted = Alloc<uint8_t>((uint64_t)EMITTER_BYTES * (emitters ? emitters : 1));
        // One block for two arrays: the cloud of each emitter, then its rank within that cloud.
        auto* map = Alloc<uint32_t>(2 * (uint64_t)(emitters ? emitters : 1));
        // One block for three arrays, 24 bytes per obstacle: with 3 obstacles the planes take 48
        // bytes, the drags start at 48 and the types at 60.
        auto* planes = Alloc<uint8_t>((uint64_t)(PLANE_BYTES + 8) * (obstacles ? obstacles : 1));
        auto* drags = (uint32_t*)(planes + (size_t)PLANE_BYTES * obstacles);
        uint32_t* types = drags + obstacles;
        struct Entry {
            uint32_t point, cloud;
            const uint8_t* emitter;
        };
        TArray<Entry> entries;
        uint32_t cloudIndex = 0, obstacle = 0;
        for (unsigned c = 0; c < m_set.combos.Count(); ++c) {
            const ModelCombo* combo = m_set.combos[c];
            for (unsigned k = 0; k < combo->clouds.Count(); ++k, ++cloudIndex) {
                const ModelComboCloud& cloud = combo->clouds[k];
                uint8_t* record = records + CLOUD_BYTES * cloudIndex;
                MemCopy(record, cloud.record, CLOUD_BYTES);
                auto group = (int32_t)ReadLe32(record + CLOUD_GROUP);
                if (group >= 0) WriteLe32(record + CLOUD_GROUP, (uint32_t)m_remap[(uint32_t)group].bone);
                WriteLe32(record + CLOUD_MATERIAL, combo->outputIndex);
                // The number of entries so far is this emitter's number across all combos, the
                // same one ActionPoints gave it.
                for (uint32_t e = 0; e < cloud.emitterCount; ++e)
                    entries.Add({emitterPoint[entries.Count()], cloudIndex, combo->emitters[cloud.firstEmitter + e]});
                const ModelGeometry* file = cloud.file;
                for (uint32_t o = 0; o < cloud.obstacleCount; ++o, ++obstacle) {
                    // The source counts within the cloud's own file, while obstacle counts across
                    // the whole output.
                    uint32_t from = cloud.firstObstacle + o;
                    MemCopy(planes + PLANE_BYTES * obstacle, file->m_obstaclePlanes + PLANE_BYTES * from, PLANE_BYTES);
                    drags[obstacle] = file->m_obstacleDrags[from];
                    types[obstacle] = file->m_obstacleTypes[from];
                }
            }
        }
        // By the whole action point index: the bone pass meets the emitters in that order past 255 points too.
        std::stable_sort(entries.Ptr(), entries.Term(),
                         [](const Entry& a, const Entry& b) { return a.point < b.point; });
        uint32_t* rank = map + emitters;
        TArray<uint32_t> ranks;
        Zero(&ranks, clouds);
        // Ranks are handed out in sorted order: emitters of clouds 0, 1, 0 get ranks 0, 0, 1.
        for (uint32_t e = 0; e < emitters; ++e) {
            uint8_t* emitter = sorted + EMITTER_BYTES * e;
            MemCopy(emitter, entries[e].emitter, EMITTER_BYTES);
            // The point word, a transform in the part file, now holds the index of the emitter's
            // own action point.
            WriteLe32(emitter + EMITTER_POINT, entries[e].point);
            map[e] = entries[e].cloud;
            rank[e] = ranks[entries[e].cloud]++;
        }
        m_out->m_cloudCount = clouds;
        m_out->m_sClouds = records;
        m_out->m_emitterCount = emitters;
        m_out->m_emitters = sorted;
        m_out->m_emitterCloud = map;
        m_out->m_emitterRank = rank;
        m_out->m_obstacleCount = obstacles;
        m_out->m_obstaclePlanes = planes;
        m_out->m_obstacleDrags = drags;
        m_out->m_obstacleTypes = types;
    }

    // Every combo's cloths in one block, their transforms as bone indices and their material the combo's.
    void WriteCloths() {
        // Sizes are added up first, because records differ in length and share one block with
        // their pointers.
        uint32_t count = 0;
        uint64_t bytes = 0;
        for (unsigned c = 0; c < m_set.combos.Count(); ++c)
            for (unsigned k = 0; k < m_set.combos[c]->cloths.Count(); ++k) {
                ++count;
                bytes += ModelClothLayoutOf(m_set.combos[c]->cloths[k]).bytes;
            }
        if (!count) return;
        uint64_t pointers = (uint64_t)count * sizeof(const uint8_t*);
        auto* block = Alloc<uint8_t>(pointers + bytes);
        auto* records = (const uint8_t**)block;
        uint8_t* at = block + pointers;
        uint32_t index = 0;
        for (unsigned c = 0; c < m_set.combos.Count(); ++c) {
            const ModelCombo* combo = m_set.combos[c];
            for (unsigned k = 0; k < combo->cloths.Count(); ++k) {
                ModelClothLayout layout = ModelClothLayoutOf(combo->cloths[k]);
                // The record is copied before it is changed, so the part file keeps its own
                // numbers.
                MemCopy(at, combo->cloths[k], (size_t)layout.bytes);
                WriteLe32(at + CLOTH_MATERIAL, combo->outputIndex);
                // Replaces a transform in place by its bone number; ClothsFit has already checked
                // that the old value is in range.
                auto bone = [this](uint8_t* word) { WriteLe32(word, (uint32_t)m_remap[ReadLe32(word)].bone); };
                for (uint32_t i = 0; i < layout.transformCount; ++i)
                    bone(at + layout.transforms + 4 * i);
                for (uint32_t i = 0; i < layout.colliderCount; ++i)
                    bone(at + layout.colliders + CLOTH_COLLIDER_BYTES * i);
                records[index++] = at;
                at += layout.bytes;
            }
        }
        m_out->m_cloths = {count, records};
    }

    ModelGeometry* m_out;
    ModelSkeleton* m_skel;
    const HGrTexture* m_blits;
    ModelComboSet m_set;
    // Keeps its original length after the skeleton shrinks, as old indices are still looked up in
    // it.
    TArray<Remap> m_remap;
    // In their final order, so the position here is the new action point index.
    TArray<Point> m_points;
    uint32_t m_depth = 0, m_keptCount = 0, m_boneCount = 0;
};

} // namespace

// Works out offsets from the counts in the record's head. It tests nothing itself, so the record
// has to be complete.
ModelClothLayout ModelClothLayoutOf(const uint8_t* cloth) {
    ModelClothLayout layout = {};
    layout.groupCount = ReadLe32(cloth + CLOTH_TABLE1_COUNT);
    layout.transformCount = ReadLe32(cloth + CLOTH_TABLE2_COUNT);
    layout.colliderCount = ReadLe32(cloth + CLOTH_COLLIDER_COUNT);
    uint32_t vertices = ReadLe16(cloth + CLOTH_VERTICES), sets = cloth[CLOTH_SETS];
    // With soft locks there is a word for every vertex, otherwise one for each locked vertex.
    uint32_t groupWords = (cloth[CLOTH_FLAGS] & CLOTH_FLAG_SOFT_LOCK) ? vertices : ReadLe32(cloth + CLOTH_LOCKED);
    layout.groups = CLOTH_HEAD;
    layout.transforms = layout.groups + 4 * layout.groupCount;
    // The colliders follow the transform references, the lock words, 12 bytes plus 8 per set for
    // each vertex, and the 16-bit indices. Four vertices with one set take 80 bytes.
    layout.colliders = layout.transforms + 4 * layout.transformCount + 4 * groupWords + vertices * (12 + 8 * sets) +
                       2 * ReadLe32(cloth + CLOTH_INDICES);
    layout.bytes = CLOTH_HEAD + IModelFile::ClothTail(cloth);
    return layout;
}

// The output is added to, not cleared, and the skeleton is changed in place. Results needs a slot
// for each file, and every file pointer must be valid because it is read without a null test.
void MdlCombine(ModelGeometry* output, unsigned fileCount, ModelGeometry* const* files, ModelSkeleton* skeleton,
                const HGrTexture blitTexs[MODEL_COMBO_BLIT_SLOTS], uint32_t* results) {
    CCombine combine(output, skeleton, blitTexs);
    combine.Run(fileCount, files, results);
}
