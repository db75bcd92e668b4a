/*
 * Shows two kinds of fixed models that belong to no agent: dressed mannequins and map flags. A
 * mannequin is placed with AvMannequinSetPosition and then dressed with AvMannequinDress, which
 * builds the model at the stored place; AvMannequinAppendModels adds the near ones to each frame.
 * Flags are ghosts, one to a slot, and setting one replaces the last. The entry points do nothing
 * while the views are stopped.
 */
#include <cmath>

#include "AgentView/AvObject.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Composite/Composite.h"
#include "Download/Download.h"

namespace IAgentView {

constexpr float MANNEQUIN_RANGE_SQ = 25000000; // 5000 units
constexpr float MANNEQUIN_SCALE = 2.5f;
constexpr uint32_t MANNEQUIN_SEQUENCE = 0x8985FC38;
constexpr unsigned MANNEQUIN_DETAIL_MODE = 2;
// Slots 4 to 7 show slot 1's flag.
const uint32_t kFlagModels[AV_FLAGS] = {0x1F400, 0x1F401, 0x1F402, 0x1F403, 0x1F401, 0x1F401, 0x1F401, 0x1F401};

static Objects& O() {
    return s_av->objects;
}

// Creates the entry on first use, at the origin and facing along x. The array holds pointers, so
// an entry keeps its address when the array grows.
static Mannequin* GetMannequin(unsigned index) {
    if (index >= AV_MANNEQUINS) FATAL("index < 64");
    TArray<Mannequin*>& mannequins = O().mannequins;
    while (mannequins.Count() <= index)
        mannequins.Add(nullptr);
    if (!mannequins[index]) mannequins[index] = new Mannequin{{1, 0}, {0, 0, 0}, nullptr, nullptr};
    return mannequins[index];
}

// Clearing both pointers lets it run again on the same entry. Position and facing are kept for the
// next dressing.
static void Close(Mannequin* mannequin) {
    HandleCloseSafe(mannequin->composite);
    HandleCloseSafe(mannequin->model);
    mannequin->composite = nullptr;
    mannequin->model = nullptr;
}

void AvMannequinAppendModels(const Vec3& eye, float, TArray<HGrModel>* models) {
    TArray<Mannequin*>& mannequins = O().mannequins;
    for (unsigned i = 0; i < mannequins.Count(); ++i) {
        const Mannequin* mannequin = mannequins[i];
        // Compares squares to avoid a root. An offset of 3000 by 4000 gives exactly 25000000,
        // which is no longer in range.
        if (mannequin && mannequin->model && DistanceSq(mannequin->position, eye) < MANNEQUIN_RANGE_SQ)
            AvModelAppend(mannequin->model, models);
    }
}

void AvMannequinShutdown() {
    TArray<Mannequin*>& mannequins = O().mannequins;
    for (unsigned i = 0; i < mannequins.Count(); ++i) {
        if (!mannequins[i]) continue;
        Close(mannequins[i]);
        delete mannequins[i];
    }
    mannequins.Free();
}

void AvFlagSet(unsigned slot, const AgentPoint& point) {
    if (!s_av) return; // no map shows views
    if (slot >= AV_FLAGS) FATAL("flag < AV_FLAGS");
    TArray<AvGhost*>& flags = O().flags;
    // Comes before the activity test, so a call during a suspension still removes the old flag and
    // leaves the slot empty.
    AvFlagClear(slot);
    if (!ManagerIsActive()) return;
    while (flags.Count() <= slot)
        flags.Add(nullptr);
    Vec3 ground;
    AvMapGroundPoint(&ground, point.position.x, point.position.y, point.plane);
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(kFlagModels[slot], name);
    // A failed load is logged and leaves null in the slot, which AvFlagClear accepts.
    flags[slot] = AvGhostCreateFromFile(name, 0, HUGE_VALF, ground, GHOST_FLAG_NO_PRELOAD);
    if (!flags[slot]) AvLogf(LOG_TYPE_ERROR, "Map flag %u: no model", slot);
}

void AvFlagClear(unsigned slot) {
    if (!s_av) return; // no map shows views
    TArray<AvGhost*>& flags = O().flags;
    if (slot >= flags.Count() || !flags[slot]) return;
    AvGhostDestroy(flags[slot]);
    flags[slot] = nullptr;
}

void AvFlagShutdown() {
    O().flags.Free();
}

} // namespace IAgentView

using namespace IAgentView;

void AvMannequinSetPosition(unsigned index, const float position[3], const float facing[2]) {
    if (!s_av) return; // no map shows views
    Mannequin* mannequin = GetMannequin(index);
    // Only stores the values. A model already standing is not moved; the change shows at the next
    // AvMannequinDress.
    mannequin->position = {position[0], position[1], position[2]};
    mannequin->facing[0] = facing[0];
    mannequin->facing[1] = facing[1];
}

// The three arrays run in parallel and must each hold count entries. The old model is closed
// first, as the new composite and model overwrite its pointers.
void AvMannequinDress(unsigned index, uint32_t modelData, unsigned count, const uint32_t* composites,
                      const uint32_t* values, const uint32_t* dyes) {
    if (!s_av) return;
    Mannequin* mannequin = GetMannequin(index);
    Close(mannequin);
    float scale = 1;
    mannequin->composite =
        CompositeCreatePlayer(MANNEQUIN_DETAIL_MODE, 0, modelData, mannequin->position, &mannequin->model, &scale);
    for (unsigned i = 0; i < count; ++i)
        CompositeSetItem(mannequin->composite, composites[i], values[i], dyes[i]);
    TArray<uint32_t> files;
    CompositeEnumManifestFiles(count, composites, &files);
    // The files are requested even if no model was made, so this has to stay above the return.
    DownloadRequest(files.Count(), files.Ptr(), DOWNLOAD_FLAG_HIGH_PRIORITY);
    if (!mannequin->model) return;
    ModelSetPositionForward(mannequin->model, mannequin->position, {mannequin->facing[0], mannequin->facing[1], 0});
    ModelSetSequence(mannequin->model, MANNEQUIN_SEQUENCE, 0);
    ModelSetScale(mannequin->model, MANNEQUIN_SCALE);
}

// Keeps the entry and its place, and does not create one for an index never used.
void AvMannequinClear(unsigned index) {
    if (!s_av) return; // no map shows views
    TArray<Mannequin*>& mannequins = O().mannequins;
    if (index < mannequins.Count() && mannequins[index]) Close(mannequins[index]);
}
