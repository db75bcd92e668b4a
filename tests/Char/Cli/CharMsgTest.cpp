#include <set>

#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Net/Msg/Msg.h"

namespace {

TEST(CharMsg, DefinitionsAndRecordSizes) {
    unsigned count = 0;
    const MsgSendEntry* defs = CharMsgGetSendDefs(&count);
    ASSERT_EQ(count, CHAR_CLIENT_MSGS);
    std::set<uint32_t> ids;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t id = defs[i].msg[0];
        EXPECT_TRUE((id >= 14 && id <= 98 && id != 45) || id == 192 || id == 193) << id;
        EXPECT_TRUE(ids.insert(id).second) << id;
        EXPECT_LE(MsgDefValidate(defs[i].msg, defs[i].count, MSG_MAX_BUFFER_SIZE), MSG_MAX_BUFFER_SIZE) << id;
    }
    struct {
        uint32_t id;
        unsigned bytes;
    } sizes[] = {
        {19, 4},
        {20, 12},
        {71, 16},
        {40, 4},
        {43, 4 + 4 + 4 + 64},
        {69, 4 + 4 + 256},
        {54, 4 + 4 + 64 + 12},
        {77, 4 + 4 + 4 + (4 + 64) + (4 + 16) + 4 + (4 + 64) + (4 + 16)},
        {61, 4 + 8 + 4 + 8 + 4},
    };
    for (const auto& c : sizes) {
        for (unsigned i = 0; i < count; ++i) {
            if (defs[i].msg[0] == c.id) {
                EXPECT_EQ(MsgDefValidate(defs[i].msg, defs[i].count, MSG_MAX_BUFFER_SIZE), c.bytes) << c.id;
            }
        }
    }
}

TEST(CharMsg, SendersWithoutAGameConnectionDoNothing) {
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    CharCliRegister();
    CharCliClearActiveQuest();
    CharCliSetActiveQuest(7, true);
    const uint32_t knots[CHAR_COMPASS_KNOTS] = {};
    CharCliSendCompass(1, CHAR_COMPASS_KNOTS, knots);
    PropContextDestroy(context);
    PropContextSet(nullptr);
}

TEST(CharMsgDeathTest, ArraysPastTheirBoundsAreTheCallersMistake) {
    const uint32_t knots[CHAR_COMPASS_KNOTS + 1] = {};
    EXPECT_DEATH(CharCliSendCompass(1, CHAR_COMPASS_KNOTS + 1, knots), "knotCount <= arrsize\\(message.knotData\\)");
    const uint8_t data[CHAR_CLI_PREF_DATA_BYTES + 1] = {};
    EXPECT_DEATH(CharCliSetPrefData(data, sizeof data), "bytes <= sizeof\\(message.data\\)");
}

} // namespace
