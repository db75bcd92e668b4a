// The vertices of combined geosets: runs of vertices of one group are copied as blocks; seam vertices (marked by
// the exporter with a pair of keys where two files meet) are welded to one position and normal, and within a combo
// to one output vertex per texture coordinate, bound to one group that joins the bones of every side.
#include <algorithm>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelCombineLocal.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelVertex.h"

// Merges the geosets of each combo into one vertex list and three index lists, then packs the
// results into a model's geometry. ModelComboAddGeoset first gathers compatible geosets into a
// combo. ModelCombineVertices then groups the vertices by bone set, welds those whose seam keys
// match and marks the transforms in use. ModelCombineGeosets comes last, because it needs a remap
// that covers the transforms marked in use and reads the vertices, indices and group flags left in
// the combos. Seams are shared by all combos of a set, so pieces that end up in different output
// geosets still meet at the same position and normal.
struct ModelCombineSeam;

// A run of source vertices that share a group; a seam copy is one vertex.
struct ModelCombineCopy {
    uint32_t count;
    uint32_t geoset; // within its combo
    uint32_t first;  // its first vertex in the geoset
    // Set only on a seam copy that is itself written out; null for runs and for seam copies folded
    // into an earlier one.
    ModelCombineSeam* seam;
};

// One output vertex of a weld point within a combo: the copies that map onto it.
struct ModelCombineSeamCopy {
    ModelCombo* combo;
    // The one copy whose bytes are written; the copies in more only have their indices redirected
    // to it.
    ModelCombineCopy* first;
    TArray<ModelCombineCopy*> more;
    // The group that holds first at present; MergeSeamGroups may move it to another.
    ModelCombineGroup* group;
};

// A weld point: the position and normal of the first vertex seen with its keys.
struct ModelCombineSeam {
    uint32_t keys[2];
    float position[3], normal[3];
    // One entry per output vertex, from any combo of the set.
    TArray<ModelCombineSeamCopy*> commands;
    // The source group of each vertex met at this point, folded ones included, so the list can
    // hold repeats and groups of several combos.
    TArray<ModelCombineGroup*> groups;
};

namespace {

constexpr uint32_t MAX_VERTICES = 65536;  // 16-bit indices
constexpr unsigned SEAM_ENTRY_BYTES = 12; // vertex, first key, second key
// Byte offsets in a vertex: position 0 to 11, group index 12 to 15, normal 16 to 27. They hold
// only for formats that ModelComboAddGeoset lets through.
constexpr unsigned POSITION_BYTES = 12, GROUP_AT = 12, NORMAL_AT = 16, NORMAL_END = 28;

const uint8_t* Vertex(const ModelGeoHdr* geoset, uint32_t index) {
    return geoset->vertices + (size_t)geoset->stride * index;
}

// Owns the seams, their commands and the copies for the length of one run. The groups belong to
// the combos and outlive it, and the used array is the caller's, one byte per transform.
class CVertexCombiner {
public:
    CVertexCombiner(ModelComboSet* set, TArray<uint8_t>* used) : m_set(set), m_used(used) {}
    // Folded copies hang on no group, so m_copies is the one list that reaches each copy; groups
    // and commands merely point at them.
    ~CVertexCombiner() {
        for (unsigned i = 0; i < m_seams.Count(); ++i) {
            for (unsigned c = 0; c < m_seams[i]->commands.Count(); ++c)
                delete m_seams[i]->commands[c];
            delete m_seams[i];
        }
        for (unsigned i = 0; i < m_copies.Count(); ++i)
            delete m_copies[i];
    }

    // Works in three passes over the set: collect groups, copies and seams; merge the groups at
    // each seam; number the groups and write. A pass needs the one before it finished for all
    // combos, since seams and the used marks span them.
    void Run() {
        for (unsigned c = 0; c < m_set->combos.Count(); ++c) {
            ModelCombo* combo = m_set->combos[c];
            for (unsigned k = 0; k < combo->cloths.Count(); ++k)
                ClothGroups(combo, combo->cloths[k]);
            for (unsigned k = 0; k < combo->clouds.Count(); ++k) {
                auto group = (int32_t)ReadLe32(combo->clouds[k].record + ModelFx::CLOUD_GROUP);
                // The cloud names a single transform, which must survive even if no vertex is
                // bound to it; a negative or too large value is passed over.
                if (group >= 0 && (uint32_t)group < m_used->Count()) (*m_used)[(uint32_t)group] = 1;
            }
            TArray<ModelCombineGroup*> geosetGroups;
            for (unsigned g = 0; g < combo->geosets.Count(); ++g) {
                MapGroups(combo, combo->geosets[g], &geosetGroups);
                Copies(combo, g, geosetGroups);
            }
        }
        // Merging keeps only bones marked in use, so it has to wait until the last combo has added
        // its marks.
        for (unsigned i = 0; i < m_seams.Count(); ++i)
            MergeSeamGroups(m_seams[i]);
        for (unsigned c = 0; c < m_set->combos.Count(); ++c) {
            ModelCombo* combo = m_set->combos[c];
            int32_t next = 0;
            // Merging may empty old groups and add new ones, so numbers are given only now. Flags
            // of 1, 0 and 2 give output indices 0, -1 and 1. GroupTables skips the same groups in
            // the same order, which keeps these numbers valid as indices into its tables.
            for (unsigned g = 0; g < combo->groups.Count(); ++g)
                combo->groups[g]->outputIndex = combo->groups[g]->flags ? next++ : -1;
            Write(combo);
        }
    }

private:
    void MarkUsed(const ModelCombineGroup* group) {
        for (unsigned i = 0; i < group->count; ++i)
            if (group->ids[i] < m_used->Count()) (*m_used)[group->ids[i]] = 1;
    }

    // Returns the combo's group with exactly these bones, or appends a new one with no flags,
    // which stays out of the output until a copy or a cloth flags it. Groups are heap objects, so
    // pointers to them stay good as the list grows.
    ModelCombineGroup* FindGroup(ModelCombo* combo, const uint32_t* ids, unsigned count) {
        ASSERT(count <= MODEL_COMBINE_MAX_TRANSFORMS);
        uint32_t sorted[MODEL_COMBINE_MAX_TRANSFORMS];
        // An insertion sort, so that bone order doesn't matter: {5, 3} and {3, 5} find the same
        // group. Repeated ids are kept.
        for (unsigned i = 0; i < count; ++i) {
            unsigned at = i;
            for (; at && sorted[at - 1] > ids[i]; --at)
                sorted[at] = sorted[at - 1];
            sorted[at] = ids[i];
        }
        for (unsigned g = 0; g < combo->groups.Count(); ++g) {
            ModelCombineGroup* group = combo->groups[g];
            if (group->count == count && std::equal(sorted, sorted + count, group->ids)) return group;
        }
        auto* group = new ModelCombineGroup{0, -1, count, {}, {}};
        std::copy(sorted, sorted + count, group->ids);
        combo->groups.Add(group);
        return group;
    }

    // A cloth's vertex groups and the bones its colliders ride on (the gather checked the tables).
    void ClothGroups(ModelCombo* combo, const uint8_t* cloth) {
        ModelClothLayout layout = ModelClothLayoutOf(cloth);
        const uint8_t* ids = cloth + layout.transforms;
        for (uint32_t g = 0; g < layout.groupCount; ++g) {
            // The ids of all groups lie end to end, so the ids pointer runs on from one group to
            // the next and each count must match its ids.
            uint32_t count = ReadLe32(cloth + layout.groups + 4 * g), group[MODEL_COMBINE_MAX_TRANSFORMS];
            for (uint32_t i = 0; i < count; ++i, ids += 4)
                group[i] = ReadLe32(ids);
            AddClothGroup(FindGroup(combo, group, count));
        }
        for (uint32_t k = 0; k < layout.colliderCount; ++k) {
            uint32_t bone = ReadLe32(cloth + layout.colliders + ModelFx::CLOTH_COLLIDER_BYTES * k);
            AddClothGroup(FindGroup(combo, &bone, 1));
        }
    }

    void AddClothGroup(ModelCombineGroup* group) {
        // This flag keeps the group in the output even when no vertex uses it or when merging
        // takes its last copy away.
        group->flags |= 0x2;
        MarkUsed(group);
    }

    // The geoset's groups (bones per group, taken in turn from its bone palette) found or made in the combo.
    void MapGroups(ModelCombo* combo, const ModelGeoHdr* geoset, TArray<ModelCombineGroup*>* map) {
        map->Trunc(0);
        uint32_t bone = 0;
        for (uint32_t g = 0; g < geoset->groupCount; ++g) {
            uint32_t count = geoset->bonesPerGroup[g];
            ASSERT(count && count <= MODEL_COMBINE_MAX_TRANSFORMS && bone + count <= geoset->boneCount);
            // Slot g of the map answers to group value g in the geoset's vertices; two geoset
            // groups with the same bones share one combo group.
            map->Add(FindGroup(combo, geoset->bones + bone, count));
            bone += count;
        }
    }

    ModelCombineCopy* AddCopy(ModelCombineGroup* group, uint32_t geoset, uint32_t first, uint32_t count) {
        auto* copy = new ModelCombineCopy{count, geoset, first, nullptr};
        m_copies.Add(copy);
        group->copies.Add(copy);
        group->flags |= 0x1;
        MarkUsed(group);
        return copy;
    }

    // Both keys must match in the same order. The first vertex to arrive with them, in combo,
    // geoset and vertex order, fixes the position and normal for all later ones.
    ModelCombineSeam* FindSeam(uint32_t key1, uint32_t key2, const uint8_t* vertex) {
        for (unsigned i = 0; i < m_seams.Count(); ++i)
            if (m_seams[i]->keys[0] == key1 && m_seams[i]->keys[1] == key2) return m_seams[i];
        auto* seam = new ModelCombineSeam{{key1, key2}, {}, {}, {}, {}};
        MemCopy(seam->position, vertex, sizeof seam->position);
        MemCopy(seam->normal, vertex + NORMAL_AT, sizeof seam->normal);
        m_seams.Add(seam);
        return seam;
    }

    // Without texture coordinates there is nothing to tell the copies apart, so all of a weld
    // point's copies within a combo fold into one vertex. Both copies must belong to the given
    // combo, whose format and stride are used to read them.
    bool SameTexCoords(const ModelCombo* combo, const ModelCombineCopy* a, const ModelCombineCopy* b) const {
        if (!GR_FVF_TEXCOORD_COUNT(combo->fvf)) return true;
        return ModelVertexTexCoordsEqual(combo->fvf, combo->stride, Vertex(combo->geosets[a->geoset], a->first),
                                         Vertex(combo->geosets[b->geoset], b->first));
    }

    // Runs of one group between seam vertices, and one copy per seam vertex.
    void Copies(ModelCombo* combo, uint32_t g, const TArray<ModelCombineGroup*>& groups) {
        const ModelGeoHdr* geoset = combo->geosets[g];
        const uint8_t* seams = geoset->tail;
        uint32_t seam = 0;
        auto groupOf = [&](uint32_t v) { return groups[ReadLe32(Vertex(geoset, v) + GROUP_AT)]; };
        for (uint32_t v = 0; v < geoset->vertexCount;) {
            // One cursor walks the seam entries alongside v, so they must be in strictly ascending
            // vertex order; an entry for a vertex already passed would hold up all those after it.
            bool isSeam = seam < geoset->tailCount && ReadLe32(seams + SEAM_ENTRY_BYTES * seam) == v;
            if (!isSeam) {
                uint32_t first = v, group = ReadLe32(Vertex(geoset, v) + GROUP_AT);
                while (v < geoset->vertexCount && ReadLe32(Vertex(geoset, v) + GROUP_AT) == group &&
                       !(seam < geoset->tailCount && ReadLe32(seams + SEAM_ENTRY_BYTES * seam) == v))
                    ++v;
                AddCopy(groups[group], g, first, v - first);
                continue;
            }
            const uint8_t* entry = seams + SEAM_ENTRY_BYTES * seam++;
            ModelCombineSeam* weld = FindSeam(ReadLe32(entry + 4), ReadLe32(entry + 8), Vertex(geoset, v));
            ModelCombineGroup* group = groupOf(v);
            // Recorded before the search below, so that the bones of a folded copy still count
            // when the seam's groups are merged.
            weld->groups.Add(group);
            // Not made through AddCopy, because a copy that gets folded must not join a group,
            // flag it or mark its bones.
            auto* copy = new ModelCombineCopy{1, g, v, nullptr};
            m_copies.Add(copy);
            ++v;
            ModelCombineSeamCopy* command = nullptr;
            // Only commands of this combo qualify, as an index list can't reach a vertex of
            // another output geoset. Copies with different texture coordinates get separate
            // vertices that still share position and normal.
            for (unsigned i = 0; i < weld->commands.Count() && !command; ++i)
                if (weld->commands[i]->combo == combo && SameTexCoords(combo, weld->commands[i]->first, copy))
                    command = weld->commands[i];
            if (command) {
                command->more.Add(copy);
                continue;
            }
            weld->commands.Add(new ModelCombineSeamCopy{combo, copy, {}, group});
            group->copies.Add(copy);
            group->flags |= 0x1;
            MarkUsed(group);
            copy->seam = weld;
        }
    }

    // Every copy of a weld point takes one group binding the used bones of all its sides (at most four).
    void MergeSeamGroups(ModelCombineSeam* weld) {
        uint32_t ids[MODEL_COMBINE_MAX_TRANSFORMS];
        unsigned count = 0;
        bool logged = false;
        for (unsigned g = 0; g < weld->groups.Count(); ++g) {
            const ModelCombineGroup* group = weld->groups[g];
            for (unsigned i = 0; i < group->count; ++i) {
                uint32_t id = group->ids[i];
                // Drops repeats and bones that nothing else needs. Sides {3, 5} and {5, 9} merge
                // to {3, 5, 9} if 9 is in use, but to {3, 5} if only folded copies refer to it.
                if (id >= m_used->Count() || !(*m_used)[id] || std::find(ids, ids + count, id) != ids + count) continue;
                // Bones are taken in the order the sides were met, so those past the limit are
                // left out; the error is logged once per weld point.
                if (count < MODEL_COMBINE_MAX_TRANSFORMS) {
                    ids[count++] = id;
                } else if (!logged) {
                    LogMsgA(LOG_TYPE_ERROR, "too many seam groups for combine");
                    logged = true;
                }
            }
        }
        if (!count) {
            for (unsigned g = 0; g < weld->groups.Count(); ++g)
                MarkUsed(weld->groups[g]);
            return;
        }
        for (unsigned c = 0; c < weld->commands.Count(); ++c) {
            ModelCombineSeamCopy* command = weld->commands[c];
            ModelCombineGroup* group = FindGroup(command->combo, ids, count);
            if (group == command->group) continue;
            TArray<ModelCombineCopy*>& old = command->group->copies;
            for (unsigned i = 0; i < old.Count(); ++i)
                if (old[i] == command->first) {
                    old.DeleteOrdered(i);
                    break;
                }
            // Without copies the group drops out of the numbering, unless a cloth still flags it.
            if (!old.Count()) command->group->flags &= ~0x1u;
            group->copies.Add(command->first);
            group->flags |= 0x1;
            command->group = group;
        }
    }

    // Vertices by group, then copy; each seam copy at its weld point; the index lists through the vertex maps.
    void Write(ModelCombo* combo) {
        // One map per geoset, from source vertex to output vertex. The entries are filled out of
        // order, as vertices are written by group and not by geoset, so the indices must wait
        // until all groups are done.
        TArray<TArray<uint32_t>*> maps;
        for (unsigned g = 0; g < combo->geosets.Count(); ++g) {
            auto* map = new TArray<uint32_t>;
            map->SetCount(combo->geosets[g]->vertexCount);
            maps.Add(map);
        }
        TArray<uint8_t>& out = combo->vertices;
        // The sum of the source vertices is the upper limit, as welding only removes some. Two
        // geosets of 4 vertices with one fold write 7, and the eighth slot is cut off below.
        out.SetCountExact(combo->vertexCount * combo->stride);
        uint32_t written = 0;
        for (unsigned g = 0; g < combo->groups.Count(); ++g) {
            const ModelCombineGroup* group = combo->groups[g];
            for (unsigned c = 0; c < group->copies.Count(); ++c) {
                const ModelCombineCopy* copy = group->copies[c];
                TArray<uint32_t>& map = *maps[copy->geoset];
                uint8_t* at = out.Ptr() + (size_t)written * combo->stride;
                MemCopy(at, Vertex(combo->geosets[copy->geoset], copy->first), (size_t)copy->count * combo->stride);
                // The copied bytes still hold the geoset's own group number. A group with copies
                // is always flagged, so its output index is never -1 here.
                for (uint32_t k = 0; k < copy->count; ++k)
                    WriteLe32(at + (size_t)k * combo->stride + GROUP_AT, (uint32_t)group->outputIndex);
                for (uint32_t k = 0; k < copy->count; ++k)
                    map[copy->first + k] = written + k;
                written += copy->count;
                if (!copy->seam) continue;
                // Overwrites what was just copied with the weld point's shared values; texture
                // coordinates stay those of the copy.
                MemCopy(at, copy->seam->position, POSITION_BYTES);
                MemCopy(at + NORMAL_AT, copy->seam->normal, NORMAL_END - NORMAL_AT);
                for (unsigned s = 0; s < copy->seam->commands.Count(); ++s) {
                    const ModelCombineSeamCopy* command = copy->seam->commands[s];
                    if (command->first != copy) continue;
                    // Folded copies have no bytes of their own, so their map entries point at the
                    // vertex just written. A seam copy is one vertex long, which makes that
                    // written - 1.
                    for (unsigned m = 0; m < command->more.Count(); ++m)
                        (*maps[command->more[m]->geoset])[command->more[m]->first] = written - 1;
                }
            }
        }
        out.Trunc(written * combo->stride);
        combo->vertexCount = written;
        for (unsigned level = 0; level < 3; ++level) {
            combo->indices[level].SetCountExact(combo->indexCounts[level]);
            uint16_t* to = combo->indices[level].Ptr();
            for (unsigned g = 0; g < combo->geosets.Count(); ++g) {
                const ModelGeoHdr* geoset = combo->geosets[g];
                const uint32_t* map = maps[g]->Ptr();
                // The lists are joined in geoset order. The cast loses nothing, because a combo
                // holds at most 65536 vertices and the highest index is thus 65535.
                for (uint32_t i = 0; i < geoset->indexCount[level]; ++i)
                    *to++ = (uint16_t)map[geoset->indices[level][i]];
            }
        }
        for (unsigned g = 0; g < maps.Count(); ++g)
            delete maps[g];
    }

    ModelComboSet* m_set;
    TArray<uint8_t>* m_used;
    TArray<ModelCombineSeam*> m_seams;
    TArray<ModelCombineCopy*> m_copies;
};

} // namespace

// Makes all its checks before it changes anything, so a refused geoset leaves the combo as it was.
// The first geoset sets the vertex format and later ones must match it exactly, which lets the
// vertices be copied whole.
bool ModelComboAddGeoset(ModelCombo* combo, const ModelGeoHdr* geoset) {
    uint32_t need = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;
    if ((geoset->fvf & need) != need ||
        (geoset->fvf & (GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TANGENT_FRAME)) ||
        (combo->geosets.Count() && geoset->fvf != combo->fvf)) {
        LogMsgA(LOG_TYPE_ERROR, "Model: a geoset of vertex format %#x cannot be combined", geoset->fvf);
        return false;
    }
    // Counts vertices before welding, in 64 bits so that the sum can't wrap. 65000 + 536 just
    // fits; 65000 + 537 is refused, even if welding would have brought it under the limit.
    if (combo->vertexCount + (uint64_t)geoset->vertexCount > MAX_VERTICES) {
        LogMsgA(LOG_TYPE_ERROR, "Model: a geoset of %u vertices would take a combined geoset past %u",
                geoset->vertexCount, MAX_VERTICES);
        return false;
    }
    combo->fvf = geoset->fvf;
    combo->stride = geoset->stride;
    combo->geosets.Add(geoset);
    for (unsigned level = 0; level < 3; ++level)
        combo->indexCounts[level] += geoset->indexCount[level];
    combo->vertexCount += geoset->vertexCount;
    return true;
}

// Rewrites the combos in place and adds marks to transformUsed without clearing any. The copies
// are freed on return, so later steps may use a group's flags, count and ids but not its copies.
void ModelCombineVertices(ModelComboSet* set, TArray<uint8_t>* transformUsed) {
    CVertexCombiner combiner(set, transformUsed);
    combiner.Run();
}

namespace {

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
uint64_t Rounded(uint64_t bytes) {
    return (bytes + 7) & ~(uint64_t)7;
}

// The flagged groups' transform counts and their transforms renumbered.
void GroupTables(const ModelCombo& combo, const TArray<int32_t>& remap, TArray<uint32_t>* counts,
                 TArray<uint32_t>* transforms) {
    for (unsigned g = 0; g < combo.groups.Count(); ++g) {
        const ModelCombineGroup* group = combo.groups[g];
        if (!group->flags) continue;
        counts->Add(group->count);
        for (unsigned i = 0; i < group->count; ++i) {
            // Holds only if the remap was built after ModelCombineVertices and gives each
            // transform it marked a new index.
            ASSERT(group->ids[i] < remap.Count() && remap[group->ids[i]] >= 0);
            transforms->Add((uint32_t)remap[group->ids[i]]);
        }
    }
}

} // namespace

// Puts the headers and all their arrays in one zeroed block, with the headers at its start. The
// arrays therefore live exactly as long as m_geoHdrs and can't be freed one by one. The output
// must be empty on entry, and stays so if no combo has vertices.
void ModelCombineGeosets(const ModelComboSet* set, const TArray<int32_t>& transformRemap, ModelGeometry* output) {
    ASSERT(!output->m_geoCount && !output->m_geoHdrs && !output->m_geosets);
    TArray<const ModelCombo*> drawn;
    uint64_t bytes = 0;
    for (unsigned c = 0; c < set->combos.Count(); ++c) {
        const ModelCombo* combo = set->combos[c];
        if (!combo->vertexCount) continue;
        drawn.Add(combo);
        // Each group takes a count and at most four transforms.
        bytes += Rounded(combo->vertices.Count()) + Rounded(4ull * combo->groups.Count()) +
                 Rounded(16ull * combo->groups.Count());
        for (const TArray<uint16_t>& list : combo->indices)
            bytes += Rounded(2 * (uint64_t)list.Count());
    }
    if (!drawn.Count()) return;
    uint64_t headers = Rounded((uint64_t)drawn.Count() * sizeof(ModelGeoHdr));
    auto* block = (uint8_t*)MemAlloc((unsigned)(headers + bytes), MEM_ZERO, __FILE__, __LINE__);
    uint8_t* at = block + headers;
    // Copies a piece to the cursor and steps on by its rounded size, so each piece starts at a
    // multiple of 8 from the block's start. The sizes must stay within those summed above, as
    // nothing is checked here.
    auto take = [&at](const void* source, uint64_t size) {
        uint8_t* piece = at;
        MemCopy(piece, source, (size_t)size);
        at += Rounded(size);
        return piece;
    };
    output->m_geoCount = drawn.Count();
    output->m_geoHdrs = (ModelGeoHdr*)block;
    // Three handles per geoset, zeroed; they are not filled in here.
    output->m_geosets =
        (HGrGeoset*)MemAlloc(3 * drawn.Count() * (unsigned)sizeof(HGrGeoset), MEM_ZERO, __FILE__, __LINE__);
    for (unsigned d = 0; d < drawn.Count(); ++d) {
        const ModelCombo& combo = *drawn[d];
        TArray<uint32_t> counts, transforms;
        GroupTables(combo, transformRemap, &counts, &transforms);
        ModelGeoHdr& hdr = output->m_geoHdrs[d];
        hdr.materialIndex = combo.outputIndex;
        hdr.vertexCount = combo.vertexCount;
        hdr.fvf = combo.fvf;
        hdr.stride = combo.stride;
        hdr.vertices = take(combo.vertices.Ptr(), combo.vertices.Count());
        for (unsigned level = 0; level < 3; ++level) {
            hdr.indexCount[level] = combo.indices[level].Count();
            hdr.indices[level] = (const uint16_t*)take(combo.indices[level].Ptr(), 2ull * hdr.indexCount[level]);
        }
        hdr.groupCount = counts.Count();
        hdr.bonesPerGroup = (const uint32_t*)take(counts.Ptr(), 4ull * counts.Count());
        hdr.boneCount = transforms.Count();
        hdr.bones = (const uint32_t*)take(transforms.Ptr(), 4ull * transforms.Count());
    }
}
