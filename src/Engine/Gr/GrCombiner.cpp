/*
 * Works out one matrix for each geometry group of a model, averaging up to four world transforms,
 * and derives world bounds from the results. GrCombinerBuild has to come first: it gives groups
 * and world transforms their slots in m_combinedTransform and writes the instruction list.
 * GrCombinerSetTransform then stores transforms and marks the combiner dirty. GrCombinerRun loads
 * them, plays the list and updates the bounds, after which GrCombinerGetGroupRange hands out the
 * finished matrices. A group's slot may hold a transform until the average replaces it, so the
 * order of the instructions matters.
 */
#include <cmath>
#include <cstdio>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

// Larger than any key made in GrCombinerBuild, so the first group that uses a transform wins over
// it.
constexpr uint32_t NO_SLOT = 0xFFFFFFFF;
constexpr uint32_t END_OF_RUN = 0xFFFFFFFF;
// Sort key of a group: fewer transforms first, then the higher slot (the key is n × ONE_TRANSFORM − slot).
constexpr uint32_t ONE_TRANSFORM = 0x1000000;
// Bad world matrices are logged this often per process; later ones are replaced silently.
constexpr unsigned BAD_TRANSFORM_LOGS = 8;
constexpr float BAD_TRANSLATION = 1e6f;

namespace {

// What the combiner reads of a submodel's geometry.
struct Groups {
    unsigned groupCount;
    const uint32_t* groupTransformCount;
    // The groups' lists lie end to end, without offsets: counts of 1 and 2 over {0, 0, 1} mean {0}
    // and {0, 1}.
    const uint32_t* transformIndex;
    unsigned listCount;      // entries of transformIndex
    unsigned transformCount; // 1 + the largest transform index
};

Groups GroupsOf(const GrSubmodel& submodel) {
    Groups groups;
    if (submodel.geoset) {
        const GrGeoset* geoset = submodel.geoset;
        groups.groupCount = IGrGeosetGetGroupCount(geoset);
        IGrGeosetGetGroupTransforms(geoset, &groups.groupTransformCount, &groups.transformIndex);
        groups.listCount = geoset->m_data->transformIndex.Count();
        groups.transformCount = IGrGeosetGetTransformCount(geoset);
    } else {
        const CIGrDynaset* dynaset = submodel.dynaset;
        groups.groupCount = dynaset->m_groupCount;
        IGrDynasetGetGroupTransforms(dynaset, &groups.groupTransformCount, &groups.transformIndex);
        groups.listCount = dynaset->m_transformIndex.Count();
        groups.transformCount = dynaset->m_transformCount;
    }
    return groups;
}

// Calls visit(slot, transform count, transform list) for every group slot in order.
template <typename Visit> void ForEachGroup(unsigned submodelCount, const GrSubmodel* submodels, Visit visit) {
    uint32_t slot = 0;
    for (unsigned s = 0; s < submodelCount; ++s) {
        Groups groups = GroupsOf(submodels[s]);
        unsigned listed = 0;
        for (unsigned g = 0; g < groups.groupCount; ++g, ++slot) {
            uint32_t transformCount = groups.groupTransformCount[g];
            ASSERT(transformCount);
            ASSERT(transformCount <= 4);
            ASSERT(listed + transformCount <= groups.listCount);
            visit(slot, transformCount, groups.transformIndex + listed);
            listed += transformCount;
        }
    }
}

void Fill(TArray<uint32_t>& words, unsigned count, uint32_t value) {
    words.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        words[i] = value;
}

void FillIdentity(TArray<GrMatrix>& matrices, unsigned count) {
    matrices.SetCountExact(count);
    for (unsigned i = 0; i < count; ++i)
        GrMatrixSetIdentity(&matrices[i]);
}

// Scratch of the builds.
TArray<uint32_t> s_best;
TArray<uint32_t> s_firstUser; // per group slot, the lowest world transform assigned to it
// This and the arrays above are shared by all combiners, so two builds must not run at the same
// time.
TArray<GrMatrix> s_saved;
unsigned s_badTransforms;

void LogInstructions(const GrCombiner* combiner, unsigned at, uint32_t tag) {
    const TArray<uint32_t>& words = combiner->m_instructions;
    LogMsgA(LOG_TYPE_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", at, words.Count(),
            tag);
    // Fits the longest case: 26 characters of heading and 8 words of 9 characters make 98.
    // snprintf returns the length it wanted to write, so a longer dump needs a bigger buffer to
    // keep length inside it.
    char line[128];
    unsigned first = at;
    unsigned end = at + 8 < words.Count() ? at + 8 : words.Count();
    int length;
    if (words.Count() <= 7) {
        first = 0;
        end = words.Count();
        length = snprintf(line, sizeof line, "GrCombiner: All instructions: ");
    } else {
        length = snprintf(line, sizeof line, "GrCombiner: Instructions: ");
    }
    for (unsigned i = first; i < end; ++i)
        length += snprintf(line + length, sizeof line - length, "%08x ", words[i]);
    LogMsgA(LOG_TYPE_ERROR, "%s", line);
}

// False, logged, at the first record with a word outside the slots; the records before it have run.
bool RunInstructions(GrCombiner* combiner, uint32_t tag) {
    const TArray<uint32_t>& words = combiner->m_instructions;
    TArray<GrMatrix>& slots = combiner->m_combinedTransform;
    // Indexed by the number of sources; a single source is copied, so only entries 2 to 4 are
    // used.
    static const float s_scale[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
    unsigned at = 0;
    for (unsigned sources = 4; sources >= 1; --sources) {
        for (;;) {
            // Build writes a terminator for an empty run too. A list that ends without one fails
            // the length check below.
            if (at < words.Count() && words[at] == END_OF_RUN) {
                ++at;
                break;
            }
            bool valid = at + sources + 1 <= words.Count();
            for (unsigned k = 0; valid && k <= sources; ++k)
                valid = words[at + k] < slots.Count();
            if (!valid) {
                LogInstructions(combiner, at, tag);
                return false;
            }
            GrMatrix& dest = slots[words[at]];
            if (sources == 1) {
                dest = slots[words[at + 1]];
            } else {
                // The sum is built in a local because the destination may also be a source, namely
                // where a group's slot holds one of its own transforms.
                GrMatrix result = slots[words[at + 1]];
                for (unsigned k = 2; k <= sources; ++k) {
                    const GrMatrix& source = slots[words[at + k]];
                    for (unsigned i = 0; i < 3; ++i)
                        for (unsigned j = 0; j < 4; ++j)
                            result.m[i][j] += source.m[i][j];
                    // Flags are joined so that one turned or scaled source keeps the average from
                    // passing as a pure translation in TranslationOnly.
                    result.flags |= source.flags;
                }
                for (unsigned i = 0; i < 3; ++i)
                    for (unsigned j = 0; j < 4; ++j)
                        result.m[i][j] *= s_scale[sources];
                dest = result;
            }
            at += sources + 1;
        }
    }
    return true;
}

bool TranslationOnly(const GrMatrix& matrix) {
    return !(matrix.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE));
}

void Translate(Vec3* center, const GrMatrix& matrix) {
    center->x += matrix.m[0][3];
    center->y += matrix.m[1][3];
    center->z += matrix.m[2][3];
}

} // namespace

// Sets all transforms back to identity, so a caller that wants to keep them saves before and
// restores after, as GrCombinerRun does.
void GrCombinerBuild(GrCombiner* combiner, unsigned submodelCount, const GrSubmodel* submodels) {
    // World transforms and group slots.
    unsigned worldCount = 0;
    combiner->m_groupOffset.SetCountExact(submodelCount + 1);
    combiner->m_groupOffset[0] = 0;
    for (unsigned s = 0; s < submodelCount; ++s) {
        Groups groups = GroupsOf(submodels[s]);
        if (groups.transformCount > worldCount) worldCount = groups.transformCount;
        // Group counts of 2 and 3 give offsets 0, 2, 5; the last is the number of group slots,
        // called R below.
        combiner->m_groupOffset[s + 1] = combiner->m_groupOffset[s] + groups.groupCount;
    }
    const uint32_t combinedTransformRange = combiner->m_groupOffset[submodelCount];
    ASSERT(combinedTransformRange);

    // A transform belongs to the group with the fewest transforms that uses it, among equals the highest slot.
    TArray<uint32_t>& worldToCombined = combiner->m_worldToCombined;
    Fill(s_best, worldCount, NO_SLOT);
    Fill(worldToCombined, worldCount, NO_SLOT);
    uint32_t totalTransformCount = 0;
    ForEachGroup(submodelCount, submodels, [&](uint32_t slot, uint32_t count, const uint32_t* list) {
        totalTransformCount += count;
        // Keys mirror the order of the instructions, where groups with more transforms run earlier
        // and equal ones run by rising slot. The group with the lowest key is therefore the last
        // to read the transform, so the transform can live in that group's slot until then. Slot 5
        // with one transform gives 0xFFFFFB, slot 9 with two gives 0x1FFFFF7, and slot 5 wins.
        uint32_t key = count * ONE_TRANSFORM - slot;
        for (unsigned k = 0; k < count; ++k) {
            ASSERT(list[k] < worldCount);
            if (key < s_best[list[k]]) {
                s_best[list[k]] = key;
                worldToCombined[list[k]] = slot;
            }
        }
    });

    // A one-transform group holds its transform itself. In a larger group the lowest of its transforms lives in
    // the group's slot, which its average overwrites after every read; the others, and transforms no group uses,
    // get slots from R on.
    Fill(s_firstUser, combinedTransformRange, NO_SLOT);
    for (unsigned w = 0; w < worldCount; ++w) {
        uint32_t slot = worldToCombined[w];
        if (slot != NO_SLOT && s_firstUser[slot] == NO_SLOT) s_firstUser[slot] = w;
    }
    uint32_t next = combinedTransformRange;
    uint32_t directPlacements = 0;
    for (unsigned w = worldCount; w-- > 0;) {
        // Only one-transform groups have keys this low; slot 0 gives exactly ONE_TRANSFORM.
        if (s_best[w] <= ONE_TRANSFORM) {
            ++directPlacements;
        } else if (worldToCombined[w] != NO_SLOT) {
            if (s_firstUser[worldToCombined[w]] < w) worldToCombined[w] = next++;
        } else {
            worldToCombined[w] = next++;
        }
    }
    FillIdentity(combiner->m_combinedTransform, next);
    FillIdentity(combiner->m_world, worldCount);
    ASSERT(combinedTransformRange >= directPlacements);
    ASSERT(totalTransformCount >= combinedTransformRange);

    // Averages of four, three and two sources, then copies, each run ended by a terminator.
    const unsigned instructionCount = combinedTransformRange + totalTransformCount - 2 * directPlacements + 4;
    TArray<uint32_t>& words = combiner->m_instructions;
    // Each group takes one word for its slot and one per source, less two words for each copy left
    // out, plus four terminators. Groups {0} and {0, 1} give 2 + 3 - 2 + 4 = 7 words: two
    // terminators, then 1, 0, 1, then two terminators.
    words.SetCountExact(instructionCount);
    unsigned instruction = 0;
    for (uint32_t sources = 4; sources >= 1; --sources) {
        ForEachGroup(submodelCount, submodels, [&](uint32_t slot, uint32_t count, const uint32_t* list) {
            // A one-transform group whose slot is the transform's home needs no copy; others that
            // share the transform copy it from there.
            if (count != sources || (count == 1 && worldToCombined[list[0]] == slot)) return;
            words[instruction++] = slot;
            for (unsigned k = 0; k < count; ++k)
                words[instruction++] = worldToCombined[list[k]];
        });
        words[instruction++] = END_OF_RUN;
    }
    ASSERT(instruction == instructionCount);

    // Bounds per slot in model space; the world spheres follow at the first run.
    combiner->m_combinedBound.SetCountExact(combinedTransformRange);
    combiner->m_combinedTransformedBound.SetCountExact(combinedTransformRange);
    MemZero(combiner->m_combinedTransformedBound.Ptr(), (size_t)combinedTransformRange * sizeof(GrSphere));
    combiner->m_dynasetToBound.SetCountExact(0);
    for (unsigned s = 0; s < submodelCount; ++s) {
        uint32_t first = combiner->m_groupOffset[s];
        GrBound* bounds = combiner->m_combinedBound.Ptr() + first;
        // A geoset's bounds are computed once here, while a dynaset is linked so that
        // GrCombinerRun can copy its bound anew.
        if (submodels[s].geoset) {
            IGrGeosetCalcGroupBounds(submodels[s].geoset, bounds);
            combiner->m_combinedTransformedBound[first] = {bounds->m_center, bounds->m_sphereRadius};
        } else {
            IGrDynasetCopyBound(submodels[s].dynaset, bounds);
            combiner->m_dynasetToBound.Add({submodels[s].dynaset, first});
        }
    }
    combiner->m_combinedDirty = 1;
}

void GrCombinerRun(GrCombiner* combiner, unsigned submodelCount, GrSubmodel* submodels, uint32_t tag) {
    if (combiner->m_combinedDirty) {
        // Cleared before the list is played, since a rebuild below has to leave the flag set for
        // the next call. The reload that follows is needed because the last run left averages in
        // slots where transforms live, and playing the list over them would average the averages.
        combiner->m_combinedDirty = 0;
        // Every run starts from the transforms as set.
        for (unsigned w = 0; w < combiner->m_world.Count(); ++w)
            combiner->m_combinedTransform[combiner->m_worldToCombined[w]] = combiner->m_world[w];
        if (!RunInstructions(combiner, tag)) {
            // Build sets m_world to identity, so the transforms are carried across it. The new
            // list is first played at the next call; until then the submodels keep their old
            // worldBound.
            GrCombinerSaveWorldTransforms(combiner, &s_saved);
            GrCombinerBuild(combiner, submodelCount, submodels);
            GrCombinerRestoreWorldTransforms(combiner, s_saved);
            return;
        }
    } else {
        ASSERT(combiner->m_combinedDirty || combiner->m_dynasetToBound.Count());
    }

    // A dynaset's bound can change with no transform set, as GrCloudUpdate does for a cloud, so it
    // is copied here even when the combiner is not dirty.
    for (unsigned i = 0; i < combiner->m_dynasetToBound.Count(); ++i) {
        const GrDynasetBoundLink& link = combiner->m_dynasetToBound[i];
        IGrDynasetCopyBound(link.dynaset, &combiner->m_combinedBound[link.slot]);
    }

    TArray<GrSphere>& spheres = combiner->m_combinedTransformedBound;
    ASSERT(spheres.Count());
    ASSERT(spheres.Count() == combiner->m_combinedBound.Count());
    for (unsigned i = spheres.Count(); i-- > 0;) {
        const GrBound& bound = combiner->m_combinedBound[i];
        const GrMatrix& matrix = combiner->m_combinedTransform[i];
        GrSphere& sphere = spheres[i];
        sphere = {bound.m_center, bound.m_sphereRadius};
        // A pure translation keeps the radius. Otherwise the radius follows the scale: 2 under a
        // scale of 3 becomes 6.
        if (TranslationOnly(matrix)) {
            Translate(&sphere.center, matrix);
        } else {
            GrMatrixTransformPoint(matrix, &sphere.center, sphere.center);
            sphere.radius *= GrMatrixGetScale(matrix);
        }
    }

    for (unsigned s = 0; s < submodelCount; ++s) {
        uint32_t first = combiner->m_groupOffset[s];
        uint32_t count = combiner->m_groupOffset[s + 1] - first;
        GrBound& world = submodels[s].worldBound;
        const GrMatrix& matrix = combiner->m_combinedTransform[first];
        // With a single group that is only translated, the whole bound is kept and shifted; the
        // other path knows no more than the spheres.
        if (count == 1 && TranslationOnly(matrix)) {
            world = combiner->m_combinedBound[first];
            Translate(&world.m_center, matrix);
        } else {
            GrBoundFromSpheres(&world, count, &spheres[first].center.x);
        }
    }
}

void GrCombinerSetTransform(GrCombiner* combiner, unsigned index, uint32_t tag) {
    GrMatrix m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    ASSERT(!(m.flags & GR_MATRIX_SHEAR));
    // An infinite row or a translation far off the map would poison every bound: such a matrix becomes the
    // identity. NaN fails the same comparisons.
    float lengthSq[3];
    bool bad = false;
    for (unsigned i = 0; i < 3; ++i) {
        lengthSq[i] = m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2];
        if (!(lengthSq[i] < INFINITY) || !(std::fabs(m.m[i][3]) < BAD_TRANSLATION)) bad = true;
    }
    if (bad) {
        if (s_badTransforms < BAD_TRANSFORM_LOGS) {
            LogMsgA(LOG_TYPE_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", (int)index, tag,
                    lengthSq[0], lengthSq[1], lengthSq[2]);
            for (unsigned i = 0; i < 3; ++i)
                LogMsgA(LOG_TYPE_ERROR, "(%f, %f, %f, %f)", m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]);
        }
        ++s_badTransforms;
        GrMatrixSetIdentity(&m);
    }
    ASSERT(index < combiner->m_worldToCombined.Count());
    // Straight into the slot as well: a directly placed transform needs no instruction.
    combiner->m_world[index] = m;
    // Where this slot belongs to a larger group, the write replaces that group's last average, so
    // the group matrices are finished again only after the next GrCombinerRun.
    combiner->m_combinedTransform[combiner->m_worldToCombined[index]] = m;
    combiner->m_combinedDirty = 1;
}

// The pointer leads into m_combinedTransform, so a rebuild, also one inside GrCombinerRun, can
// invalidate it. With offsets 0, 2, 5, submodel 1 gets 3 matrices from slot 2 on.
void GrCombinerGetGroupRange(const GrCombiner* combiner, unsigned submodel, unsigned* count, const GrMatrix** first) {
    uint32_t offset = combiner->m_groupOffset[submodel];
    *count = combiner->m_groupOffset[submodel + 1] - offset;
    ASSERT(offset + *count <= combiner->m_combinedBound.Count());
    *first = combiner->m_combinedTransform.Ptr() + offset;
}

void GrCombinerSaveWorldTransforms(const GrCombiner* combiner, TArray<GrMatrix>* saved) {
    saved->SetCount(combiner->m_world.Count());
    if (saved->Count()) MemCopy(saved->Ptr(), combiner->m_world.Ptr(), (size_t)saved->Count() * sizeof(GrMatrix));
}

void GrCombinerRestoreWorldTransforms(GrCombiner* combiner, const TArray<GrMatrix>& saved) {
    // A build may have changed the number of transforms: surplus saved ones are dropped, and
    // additional new ones stay at the identity the build gave them.
    unsigned count = saved.Count() < combiner->m_world.Count() ? saved.Count() : combiner->m_world.Count();
    for (unsigned w = 0; w < count; ++w)
        combiner->m_world[w] = saved[w];
    // Only m_world was written above; the flag makes the next run load the slots from it.
    combiner->m_combinedDirty = 1;
}
