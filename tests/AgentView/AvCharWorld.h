// The agent views' test world with character views: every composite shows one fixture model with the sequences
// the tests play (idle, run, attack with its hit key, reaction, knock-down, dying), and a character client that
// answers every class alike.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvTestWorld.h"

namespace AvCharWorld {

using namespace IAgentView;

using Lines = std::vector<std::string>;

constexpr uint32_t kCharModelFile = 0x2AD00;
constexpr uint32_t kPlayerClass = 0x30000005;
constexpr uint32_t kMonsterClass = 0x20000003;

inline uint32_t Key(uint32_t base, char letter) {
    return AvSeqLetterId(base, AvSeqLetterIndex(letter));
}

// The sequences of the characters' model, as the sequence choice keys them in set 0 (u).
inline const uint32_t kIdle = Key(0x33E46F23, 'u');     // code 2
inline const uint32_t kRun = Key(0x304ED229, 'u');      // code 25
inline const uint32_t kAttack = Key(0x337C96C1, 'u');   // code 41
inline const uint32_t kReaction = Key(0x338019B5, 'u'); // code 53
inline const uint32_t kFall = Key(0x3001EFF5, 'u');     // code 56, 1.5 s
inline const uint32_t kGetUp = Key(0x33D7112B, 'u');    // codes 58 and 34
inline const uint32_t kDying = Key(0x30213BC4, 'u');    // codes 61 and 62
inline const uint32_t kPickUp = Key(0x35B1C59C, 'u');   // code 33, its key 1 at 0.4 s

// The model every composite shows: the square of the test world with an idle, a run and an attack of 1 s each;
// the attack's key 1 (the hit) lies at attackKey seconds, the pickup's at 0.4 s. Its step sounds on tile type 1 for
// step kind 2 (of profession 0) are kStepFile (foot 0) and kStepFile + 1.
constexpr uint32_t kStepFile = 0x2AD80;
constexpr uint32_t kSwingFile = 0x2AD82; // its swing sound (model sound kind 5)
struct CharModel {
    static inline ModelFixtureWriter* writer;
    static inline float attackKey = 0.3f;
    static inline float scale = 1;
    static inline float defaultScale = 1; // of the file
    static inline uint32_t fileId = kCharModelFile;
    static inline std::vector<uint32_t> actionPoints; // on the one bone

    static HModel Make(uint32_t, uint32_t, uint32_t, float* outScale) {
        FixtureModel model;
        model.geometry.layered = {FixtureLayeredMtl{}};
        model.geometry.layered[0].shaders.clear(); // untextured: the picture shows the body itself
        model.geometry.geosets = {FixtureFlatSquare()};
        model.skeleton.cylinders = {{0, 20, 50, 0}, {1, 30, 100, 0}, {2, 40, 150, 0}};
        std::vector<uint32_t> ids = {kIdle, kRun, kAttack, kReaction, kFall, kGetUp, kDying, kPickUp};
        std::sort(ids.begin(), ids.end());
        model.skeleton.sequences.clear();
        for (uint32_t id : ids) {
            FixtureSequence sequence;
            sequence.id = id;
            if (id == kAttack) {
                sequence.firstKey = 0;
                sequence.endKey = 1;
            }
            if (id == kPickUp) {
                sequence.firstKey = 1;
                sequence.endKey = 2;
            }
            if (id == kFall) sequence.end = 150000;
            model.skeleton.sequences.push_back(sequence);
        }
        model.skeleton.scale = defaultScale;
        model.soundPaths = {ModelFixtureWriter::Name(kStepFile), ModelFixtureWriter::Name(kStepFile + 1),
                            ModelFixtureWriter::Name(kSwingFile)};
        model.skeleton.soundRefs = {{2, 0, 0x3282286F}, {0, 0, 0xD5197636}, {1, 0, 0xD51976C0}}; // by key
        model.skeleton.actionPoints = (unsigned)actionPoints.size();
        model.skeleton.actionPointIds = actionPoints;
        model.skeleton.bones[0].flags = (uint32_t)actionPoints.size() << 8;
        model.skeleton.seqKeys = {{(int32_t)lroundf(attackKey * 100000), 1}, {40000, 1}};
        model.skeleton.tables[MODEL_SKEL_TABLE_DEFORMERS] = {FixtureDeformer(kRun, 0, {1})}; // the run as a layer
        writer->WriteExpanded(fileId, model);
        *outScale = scale;
        return ModelCreate(ModelFixtureWriter::Name(fileId).c_str(), {0, 0, 0}, MODEL_FLAG_SHOWN, nullptr);
    }
};

// Every class known, with the level and flags the test sets.
class CharClient : public CAvCharClientDouble {
public:
    static inline uint32_t classFlags = 0;
    static inline uint32_t level = 7;

    bool ClassGetInfo(uint32_t, AvCharClassInfo* info) override {
        *info = {classFlags, level, 1, 0x1234, false};
        return true;
    }
};

// The test world with character views: a composite shows the character model.
class CharWorld : public AvTestWorld {
public:
    explicit CharWorld(unsigned recorderInterface = GR_INTERFACE_GLES3) : AvTestWorld(recorderInterface) {
        CharModel::writer = &writer;
        CharModel::attackKey = 0.3f;
        CharModel::scale = 1;
        CharModel::actionPoints.clear();
        CharModel::fileId = kCharModelFile;
        CharClient::classFlags = 0;
        CompositeSetModelSourceForTest(CharModel::Make);
        AvSetCharClient(&m_charClient);
    }
    ~CharWorld() override {
        CompositeSetModelSourceForTest(nullptr);
        AvHandOvers::Install();
    }

    // A character standing at (x, y) and its view through the interface.
    CCharView* Create(AgentId agent, uint32_t charClass, uint32_t player, float x = 100, float y = 100) {
        EXPECT_TRUE(kit.Create(AgTestKit::Standing(agent, 1, x, y)));
        if (player)
            AvCreateCharViewEx(agent, charClass, player);
        else
            AvCreateCharView(agent, charClass);
        return CharViewFind(agent);
    }

private:
    CharClient m_charClient;
};

} // namespace AvCharWorld
