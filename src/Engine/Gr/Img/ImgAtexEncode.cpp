/*
 * Completes a texture file's mip chain: it decodes the given levels, makes the smaller ones and
 * writes a new file with all of them. Load fills the job, and each call of Step does one piece of
 * work, in the order decode to ARGB, scale, compress, save. ImgAtexEncode runs every step in one
 * call when it gets no job pointer; otherwise it creates the job on the first call and advances it
 * one step on each later call. The job owns both level tables until it is freed.
 */
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAtexLocal.h"

// The state of a mip completion between calls: the loaded file, the ARGB 8888 image the new levels are made in,
// and the next step.
struct ImgAtexJob {
    enum Step : unsigned { STEP_WORK, STEP_MAKE, STEP_CONVERT, STEP_SAVE };

    uint8_t** bits = nullptr;
    GrFormat format = GR_FORMATS;
    ImgDims dims = {0, 0};
    unsigned levelsProvided = 0;
    unsigned levelsWanted = 0;
    unsigned nextMake = 0;
    unsigned nextConvert = 0;
    uint8_t** work = nullptr;
    Step step = STEP_WORK;

    ImgAtexJob() = default;
    ImgAtexJob(const ImgAtexJob&) = delete;
    ImgAtexJob& operator=(const ImgAtexJob&) = delete;
    ~ImgAtexJob() {
        MemFree(bits);
        MemFree(work);
    }
};

namespace {

constexpr float MIP_SHARPNESS = 1.0f;

ImgDims LevelDims(ImgDims dims, unsigned level) {
    return {IImg::DimAtLevel(dims.x, level), IImg::DimAtLevel(dims.y, level)};
}

bool Load(ImgAtexJob* job, unsigned bytes, const uint8_t* data) {
    if (!ImgAtexProbe(data, bytes, &job->format, &job->dims, &job->levelsProvided))
        return IImgFile::Refuse("ATEX", "ImgAtexProbe");
    // Downloads carry the first level only; a mip chain that is there already comes from a tool (DXTN).
    if (job->levelsProvided != 1 && job->format != GR_FORMAT_DXTN)
        return IImgFile::Refuse("ATEX", "paramRec->levelsProvided == 1 || paramRec->format == GR_FORMAT_DXTN");
    job->levelsWanted = ImgCalcLevelCount(job->dims);
    if (job->levelsWanted >= MAX_LEVEL_COUNT) return IImgFile::Refuse("ATEX", "levels < MAX_LEVEL_COUNT");
    if (job->levelsProvided > job->levelsWanted) job->levelsProvided = job->levelsWanted;
    job->bits = ImgMemAlloc(job->format, job->dims, job->levelsWanted, nullptr);
    if (!ImgAtexRead(data, bytes, job->format, job->dims, job->levelsProvided, job->bits, nullptr)) return false;
    // Both cursors start after the given levels, so those keep the blocks that were read and only
    // missing levels are scaled and compressed.
    job->nextMake = job->nextConvert = job->levelsProvided;
    return true;
}

// One step; false once the file is written (or refused), *result then holding the outcome. The levels are made
// in ARGB 8888, since every texture file holds a block format.
bool Step(ImgAtexJob* job, ImgFileBytes* output, bool* result) {
    switch (job->step) {
    case ImgAtexJob::STEP_WORK:
        job->work = ImgMemAlloc(GR_FORMAT_ARGB8888, job->dims, job->levelsWanted, nullptr);
        ImgBltLevels(job->work, nullptr, GR_FORMAT_ARGB8888, nullptr, job->bits, nullptr, job->format, nullptr,
                     job->dims, job->levelsProvided, 0, nullptr);
        job->step = ImgAtexJob::STEP_MAKE;
        return true;
    case ImgAtexJob::STEP_MAKE:
        if (job->nextMake < job->levelsWanted) {
            // Each level is scaled from the one before it, so they must be made in ascending
            // order; level 0 always comes from the file.
            unsigned level = job->nextMake++;
            ImgScaleFilter(job->work[level], LevelDims(job->dims, level), job->work[level - 1],
                           LevelDims(job->dims, level - 1), MIP_SHARPNESS);
            return true;
        }
        job->step = ImgAtexJob::STEP_CONVERT;
        // The call that finds nothing left to make goes on to the next stage's work. With 9 levels
        // wanted and 1 given, Step runs 1 + 8 + 8 + 1 = 18 times.
        [[fallthrough]];
    case ImgAtexJob::STEP_CONVERT:
        if (job->nextConvert < job->levelsWanted) {
            unsigned level = job->nextConvert++;
            ImgBltLevels(job->bits + level, nullptr, job->format, nullptr, job->work + level, nullptr,
                         GR_FORMAT_ARGB8888, nullptr, LevelDims(job->dims, level), 1, 0, nullptr);
            return true;
        }
        job->step = ImgAtexJob::STEP_SAVE;
        [[fallthrough]];
    case ImgAtexJob::STEP_SAVE:
        *result = ImgAtexWrite(job->bits, nullptr, job->format, job->dims, job->levelsWanted, output);
        return false;
    default: ASSERT_SWITCH(job->step);
    }
}

// Placement new on MemAlloc memory needs the destructor run by hand before the memory goes back.
void Free(ImgAtexJob** job) {
    (*job)->~ImgAtexJob();
    MemFree(*job);
    *job = nullptr;
}

} // namespace

// With a job pointer, a non-null *job after the call asks for another one; once *job is null
// again, the return value is the outcome, as after a failed load. Only the loading call reads
// bytes and data.
bool ImgAtexEncode(unsigned bytes, const uint8_t* data, ImgFileBytes* output, ImgAtexJob** job) {
    if (!job) {
        ImgAtexJob local;
        bool result = false;
        if (!Load(&local, bytes, data)) return false;
        while (Step(&local, output, &result)) {
        }
        return result;
    }
    if (!*job) {
        *job = new (MemAlloc(sizeof(ImgAtexJob), 0, __FILE__, __LINE__)) ImgAtexJob;
        if (Load(*job, bytes, data)) return true;
        Free(job);
        return false;
    }
    bool result = false;
    if (Step(*job, output, &result)) return true;
    Free(job);
    return result;
}
