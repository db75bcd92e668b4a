// One frame of animated models: 200 instances of one file with a 60-bone skeleton (every bone moving and turning
// over 40 keys), each changing its sequence every half second with a 0.2 s crossfade, advanced, posed and its bone
// matrices stored. Beside Cal3D doing the same for 200 models of one core model built in memory with the same
// bones, keys, sequences and crossfades, each model's bone matrices copied out; and beside the 16.7 ms budget of one
// frame at 60 Hz, where the ratio is the share of a frame the animation takes. Cal3D keys have no scale, so neither
// side scales, and both take unit quaternions.
#include <benchmark/benchmark.h>
#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFixtureChunks.h"
#include "Engine/Model/ModelLocal.h"
#include "ModelBench.h"

namespace {

using IModel::MODEL_TICKS_PER_SECOND;

constexpr unsigned MODELS = 200;
constexpr unsigned BONES = 60;
constexpr unsigned KEYS = 40;
constexpr unsigned SEQUENCES = 4;
constexpr int32_t KEY_TICKS = 2500;
constexpr int32_t SEQUENCE_STEP = 25000, SEQUENCE_TICKS = 75000;
constexpr float FRAME = 1.0f / 60;
// Our clock counts whole ticks: Cal3D is handed the time our models see, so both sample the same instants.
const float STEP = (float)(int32_t)(FRAME * MODEL_TICKS_PER_SECOND) / MODEL_TICKS_PER_SECOND;
constexpr float CROSSFADE = 0.2f; // our crossfade's length

struct Key {
    float position[3];
    float rotation[4];
};

// Bone b's key k: moving along a line and turning about an axis of its own, a unit quaternion.
Key KeyOf(unsigned b, unsigned k) {
    float t = 0.01f * (float)k;
    float axis[3] = {1, (float)(b % 5) - 2, 0.5f};
    float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    float half = 0.02f * (float)k + 0.03f * (float)b;
    float s = std::sin(half) / length;
    return {{t, 2 * t, 0}, {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(half)}};
}

int32_t SequenceStart(unsigned i) {
    return (int32_t)i * SEQUENCE_STEP;
}

FixtureModel MakeFile() {
    FixtureModel m;
    m.geometry.layered = {FixtureLayeredMtl{}};
    m.texPaths = {u"bench.dds"}; // missing: the placeholder texture
    m.geometry.geosets = {FixtureFan(1)};
    // Every bone in the palette, so that each gets a matrix slot as a skinned body's bones do.
    FixtureGeoset& fan = m.geometry.geosets[0];
    fan.bones.resize(BONES);
    for (unsigned b = 0; b < BONES; ++b)
        fan.bones[b] = b;
    FixtureSkeleton& s = m.skeleton;
    s.bones.resize(BONES);
    for (unsigned b = 0; b < BONES; ++b) {
        s.bones[b].flags = b >= 2 ? 1 : 0; // a root, and the others side by side under it
        for (unsigned k = 0; k < KEYS; ++k) {
            Key key = KeyOf(b, k);
            for (unsigned track = 0; track < 2; ++track)
                s.bones[b].times[track].push_back((int32_t)k * KEY_TICKS);
            s.bones[b].values[0].insert(s.bones[b].values[0].end(), key.position, key.position + 3);
            s.bones[b].values[1].insert(s.bones[b].values[1].end(), key.rotation, key.rotation + 4);
        }
    }
    // The last sequence runs past the keys and holds the last one.
    s.sequences.resize(SEQUENCES);
    for (unsigned i = 0; i < SEQUENCES; ++i)
        s.sequences[i] = {i + 1, 0, SequenceStart(i), SequenceStart(i) + SEQUENCE_TICKS, 0, 1, 0, 0};
    return m;
}

// A fifth of the models change their sequence each 6 frames: each changes every 30 frames, the next of the four
// in turn. Answers the sequence index to start, or -1.
int Change(unsigned frame, unsigned model) {
    unsigned part = (frame - 1) % 30 / 6;
    return model % 5 == part && frame % 6 == 0 ? (int)(frame / 6 % SEQUENCES) : -1;
}

struct Scene {
    HGrDevice device;
    std::vector<HModel> models;
    TArray<HGrModel> list;
    unsigned frame = 0;
};

std::string FilePath() {
    const char* temp = getenv("TMPDIR");
    return std::string(temp && *temp ? temp : "/tmp") + "/vd-model-animation-" + std::to_string(getpid()) + ".mdl";
}

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        scene->device = BenchGrDevice(BenchAcceptingEntry, "model_animation");
        std::string path = FilePath();
        std::u16string name = BenchModelFile("model_animation", path.c_str(), FixtureExpandedMain(MakeFile()));
        for (unsigned i = 0; i < MODELS; ++i)
            scene->models.push_back(
                ModelCreate(name.c_str(), {(float)(i % 20) * 10, (float)(i / 20) * 10, 0}, MODEL_FLAG_SHOWN, nullptr));
        std::remove(path.c_str()); // loaded: the instances hold the file's data
        return scene;
    }();
    return *s_scene;
}

void Frame(Scene& scene) {
    ModelAdvanceTime(FRAME);
    ++scene.frame;
    scene.list.Trunc(0);
    for (unsigned i = 0; i < MODELS; ++i) {
        int next = Change(scene.frame, i);
        if (next >= 0) ModelSetSequence(scene.models[i], (uint32_t)next + 1, 0);
        ModelUpdate(scene.models[i], FRAME, &scene.list, 0);
    }
}

// Cal3D: one animation per sequence holding the keys of its stretch, played as cycles that run on their own
// clocks from their start, as ours do; a change fades the old cycle out and the new one in over the crossfade.
struct CalScene {
    CalCoreModel core{"model_animation"};
    std::vector<CalModel*> models;
    std::vector<int> playing;
    std::vector<float> matrices; // per model and bone, three rows of four
    unsigned frame = 0;
};

void CalKeyframe(CalCoreTrack* track, int32_t at, const Key& key) {
    CalCoreKeyframe* keyframe = new CalCoreKeyframe;
    keyframe->create();
    keyframe->setTime((float)at / MODEL_TICKS_PER_SECOND);
    keyframe->setTranslation(CalVector(key.position[0], key.position[1], key.position[2]));
    keyframe->setRotation(CalQuaternion(key.rotation[0], key.rotation[1], key.rotation[2], key.rotation[3]));
    track->addCoreKeyframe(keyframe);
}

CalCoreAnimation* CalSequence(unsigned i) {
    CalCoreAnimation* animation = new CalCoreAnimation;
    float duration = (float)SEQUENCE_TICKS / MODEL_TICKS_PER_SECOND;
    animation->setDuration(duration);
    for (unsigned b = 0; b < BONES; ++b) {
        CalCoreTrack* track = new CalCoreTrack;
        track->create();
        track->setCoreBoneId((int)b);
        int32_t last = -1;
        for (unsigned k = 0; k < KEYS; ++k) {
            int32_t at = (int32_t)k * KEY_TICKS - SequenceStart(i);
            if (at < 0 || at > SEQUENCE_TICKS) continue;
            CalKeyframe(track, at, KeyOf(b, k));
            last = (int32_t)k;
        }
        // Past its last key a cycle turns back to its first; ours holds the last key to the sequence's end.
        if ((int32_t)last * KEY_TICKS - SequenceStart(i) < SEQUENCE_TICKS)
            CalKeyframe(track, SEQUENCE_TICKS, KeyOf(b, (unsigned)last));
        animation->addCoreTrack(track);
    }
    return animation;
}

void CalPlay(CalModel* model, int id, float fade) {
    CalMixer* mixer = model->getMixer();
    mixer->blendCycle(id, 1, fade);
    // A new cycle keeps the mixer's shared clock; ours starts the sequence at its beginning.
    for (CalAnimationCycle* cycle : mixer->getAnimationCycle())
        if (cycle->getState() == CalAnimation::STATE_SYNC) cycle->setAsync(0, cycle->getCoreAnimation()->getDuration());
}

CalScene& GetCalScene() {
    static CalScene* s_scene = [] {
        CalScene* scene = new CalScene;
        CalCoreSkeleton* skeleton = new CalCoreSkeleton;
        for (unsigned b = 0; b < BONES; ++b) {
            CalCoreBone* bone = new CalCoreBone("bone" + std::to_string(b));
            bone->setParentId(b ? 0 : -1);
            bone->setCoreSkeleton(skeleton);
            skeleton->addCoreBone(bone);
            if (b) skeleton->getCoreBone(0)->addChildId((int)b);
        }
        skeleton->calculateState();
        scene->core.setCoreSkeleton(skeleton);
        for (unsigned i = 0; i < SEQUENCES; ++i)
            scene->core.addCoreAnimation(CalSequence(i));
        for (unsigned i = 0; i < MODELS; ++i) {
            scene->models.push_back(new CalModel(&scene->core));
            CalPlay(scene->models.back(), 0, 0);
            scene->playing.push_back(0);
        }
        scene->matrices.resize((size_t)MODELS * BONES * 12);
        return scene;
    }();
    return *s_scene;
}

void CalFrame(CalScene& scene) {
    ++scene.frame;
    float* out = scene.matrices.data();
    for (unsigned i = 0; i < MODELS; ++i) {
        CalModel* model = scene.models[i];
        int next = Change(scene.frame, i);
        if (next >= 0) {
            model->getMixer()->clearCycle(scene.playing[i], CROSSFADE);
            CalPlay(model, next, CROSSFADE);
            scene.playing[i] = next;
        }
        model->update(STEP);
        for (CalBone* bone : model->getSkeleton()->getVectorBone()) {
            const CalMatrix& r = bone->getTransformMatrix();
            const CalVector& t = bone->getTranslationBoneSpace();
            const float rows[3][4] = {
                {r.dxdx, r.dxdy, r.dxdz, t.x}, {r.dydx, r.dydy, r.dydz, t.y}, {r.dzdx, r.dzdy, r.dzdz, t.z}};
            std::memcpy(out, rows, sizeof rows);
            out += 12;
        }
    }
}

// Both sides run the same frames, their bone matrices compared each frame once ours has left the seam blend at
// the start of the first loop. The two mix rotations differently: ours normalises the straight mix of two
// quaternions, Cal3D turns along the arc. Outside crossfades, where only neighbouring keys mix, the two stay within
// float rounding (about 1e-5, the models' placement included); inside one the rotated parts of the matrices part by
// up to about 3e-2. The root's translation mixes alike on both sides and holds the tight bound in crossfades too:
// a crossfade a frame short moves it by about 5e-2.
void Check() {
    Scene& ours = GetScene();
    CalScene& cal = GetCalScene();
    double tight = 0, turned = 0;
    for (unsigned frame = 1; frame <= 90; ++frame) {
        Frame(ours);
        CalFrame(cal);
        if (frame <= 6) continue;
        for (unsigned i = 0; i < MODELS; ++i) {
            GrModel* graphics = IGrModelResolve(IModel::Resolve(ours.models[i])->m_grModel);
            const float place[3] = {(float)(i % 20) * 10, (float)(i / 20) * 10, 0};
            bool crossfade = cal.models[i]->getMixer()->getAnimationCycle().size() > 1;
            for (unsigned b = 0; b < BONES; ++b) {
                const GrMatrix& m = *IGrModelGetWorldTransform(graphics, b);
                const float* theirs = &cal.matrices[((size_t)i * BONES + b) * 12];
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c) {
                        double d = std::fabs((double)m.m[r][c] - (c == 3 ? place[r] : 0) - theirs[r * 4 + c]);
                        double& worst = crossfade && (b || c != 3) ? turned : tight;
                        worst = std::max(worst, d);
                    }
            }
        }
    }
    BenchNote("model_animation", "cal3d_max_diff", tight);
    BenchNote("model_animation", "cal3d_max_diff_crossfade", turned);
    if (ours.list.Count() != MODELS || tight > 1e-4 || turned > 5e-2) {
        std::fprintf(stderr, "model_animation: %u of %u models listed, bones off Cal3D's by %g (%g in crossfades)\n",
                     ours.list.Count(), MODELS, tight, turned);
        std::exit(1);
    }
}

void CheckOnce() {
    static const bool s_checked = (Check(), true);
    benchmark::DoNotOptimize(s_checked);
}

} // namespace

BENCH_REGISTER(ModelAnim) {
    auto ours = [] {
        CheckOnce();
        Frame(GetScene());
    };
    BenchPair("model_animation", "cal3d", MODELS, "models", ours, [] {
        CheckOnce();
        CalFrame(GetCalScene());
    });
    BenchLimit("model_animation", "frame_budget", MODELS, "models", ours, BenchFrameBudget);
}
