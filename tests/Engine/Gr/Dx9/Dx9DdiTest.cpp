/*
 * Tests Dx9Ddi, the entry that takes a device index and a stream of command records: the status it
 * answers with, how the context table grows and shrinks, the thread it is tied to and when
 * Direct3D is unloaded. Most tests send records for device indexes the core doesn't know, so the
 * create record carries s_stub in place of the core's callbacks. Those tests also send the destroy
 * or query record that empties the table again.
 */
#include <thread>

#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Support/LogCapture.h"

namespace {

// The core's services for device indexes the core does not hold: a device without metrics or mode.
GrDdiCallbacks StubCallbacks() {
    // Entries not set here stay null, so a path that needs another service of the core needs a
    // stub for it first.
    GrDdiCallbacks table = {};
    table.GrDdiGetMetric = [](unsigned, unsigned, uint32_t*) { return false; };
    table.GrDdiGetMode = [](unsigned, unsigned*) { return false; };
    table.GrDdiGetDeviceOption = [](unsigned) { return 0u; };
    table.GrDdiGetTitle = [](unsigned) { return "Stub"; };
    table.GrDdiSetModeMetric = [](unsigned, unsigned, unsigned, uint32_t, unsigned) {};
    table.GrDdiSetMode = [](unsigned, unsigned, unsigned) {};
    return table;
}

// Static storage, because the create record carries its address and a context may use it long
// after the record is gone.
const GrDdiCallbacks s_stub = StubCallbacks();

unsigned Send(unsigned deviceIndex, const std::vector<Dx9Record>& records) {
    std::vector<uint8_t> stream = Dx9Stream(records);
    return Dx9Ddi(deviceIndex, (unsigned)stream.size(), stream.data());
}

Dx9Record CreateRecord() {
    return Dx9Record(DDI_CMD_CREATE_DEVICE).Word(0).Address(&s_stub);
}

Dx9Record AdapterRecord(uint32_t* flags) {
    // No room and no address for the name, and none for the memory: absent outputs are allowed,
    // and even flags may be null.
    return Dx9Record(DDI_CMD_ADAPTER).Word(0).Word(0).Address(nullptr).Address(flags).Address(nullptr);
}

class Dx9DdiTest : public Dx9Fixture {
protected:
    const DdiContextTable* Table() const { return IDx9::Table(); }
};

} // namespace

TEST_F(Dx9DdiTest, TheWalkRunsEveryRecordAndAnswersWithTheLast) {
    EXPECT_EQ(Dx9Ddi(2, 0, nullptr), DDI_RESULT_OK);
    // Even an empty stream grows the table up to its device: index 2 needs 3 entries. It also ties
    // the table to the calling thread.
    EXPECT_EQ(Table()->contexts.Count(), 3u);
    EXPECT_NE(Table()->threadId, 0u);
    // Without a device: a draw record outside a batch is not taken, a texture list changes nothing; no log line.
    {
        CLogCapture log;
        EXPECT_EQ(Send(2, {Dx9Record(DDI_CMD_BATCH_SHADER)}), DDI_RESULT_FAILED);
        EXPECT_EQ(Send(2, {Dx9Record(DDI_CMD_TEXTURES_USED).Word(0)}), DDI_RESULT_OK);
        EXPECT_EQ(log.Lines(), std::vector<std::u16string>{});
    }

    // Ids without a command, and the statuses of the last record: lost and driver error count as done.
    Create();
    for (unsigned cmd : {19u, 25u, 31u, 35u, 200u})
        EXPECT_EQ(Dispatch(Dx9Record(cmd)), DDI_RESULT_FAILED) << cmd;
    D3d9InjectForTest("SetRenderTarget", 0, D3DERR_DRIVERINTERNALERROR);
    Dx9Record driverError = Dx9Record(DDI_CMD_RENDER_TARGET).Word(DDI_INVALID_ID).Word(DDI_INVALID_ID).Word(1);
    Dx9Record unknown(19);
    Dx9Record shader = Dx9Record(DDI_CMD_VALIDATE_SHADER).Word(1);
    // The same two records in both orders: only the last one decides, and a driver error in that
    // place still answers OK.
    EXPECT_EQ(Entry({driverError, unknown}), DDI_RESULT_FAILED);
    EXPECT_EQ(Entry({unknown, driverError}), DDI_RESULT_OK);
    // Otherwise the injected error would also reach the records sent below.
    D3d9ClearInjectionsForTest();
    D3d9InjectForTest("Present", 1, D3DERR_DEVICELOST);
    Entry({Dx9Record(DDI_CMD_END_FRAME).Word(0)});
    // A single dispatched record shows the lost state itself; the same record at the end of a
    // whole stream answers OK.
    EXPECT_EQ(Dispatch(shader), DDI_RESULT_LOST);
    EXPECT_EQ(Entry({unknown, shader}), DDI_RESULT_OK);

    // A record longer than what is left ends the walk after it.
    Dx9Record longer(19);
    // The record claims 64 bytes but has 8, and the resize below adds just 8 more.
    WriteLe32(&longer.bytes[0], 64);
    std::vector<uint8_t> stream = Dx9Stream({unknown, longer});
    stream.resize(stream.size() + 8);
    EXPECT_EQ(Dx9Ddi(m_index, (unsigned)stream.size(), stream.data()), DDI_RESULT_FAILED);
}

TEST_F(Dx9DdiTest, TheTableGrowsToTheDeviceAndEmptiesWithIt) {
    uint32_t flags = 0;
    EXPECT_EQ(Send(0, {AdapterRecord(&flags)}), DDI_RESULT_OK);
    EXPECT_TRUE(flags & DDI_CAPS_HAL);
    // The query needs no device, so its entry is trimmed again and the thread let go.
    EXPECT_EQ(Table()->contexts.Count(), 0u);
    EXPECT_EQ(Table()->threadId, 0u);

    EXPECT_EQ(Send(3, {CreateRecord()}), DDI_RESULT_OK);
    // One entry for each index from 0 to 3; those below the device stay null.
    ASSERT_EQ(Table()->contexts.Count(), 4u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_FALSE(Table()->contexts[i]) << i;
    ASSERT_TRUE(IDx9::Context(3));
    EXPECT_EQ(IDx9::Context(3)->deviceIndex, 3u);
    EXPECT_NE(Table()->threadId, 0u);

    EXPECT_EQ(Send(3, {Dx9Record(DDI_CMD_DESTROY_DEVICE)}), DDI_RESULT_OK);
    // With the last context gone the null entries before it go as well, and another thread may
    // come next.
    EXPECT_EQ(Table()->contexts.Count(), 0u);
    EXPECT_EQ(Table()->threadId, 0u);
}

TEST_F(Dx9DdiTest, CreatingOverALiveContextDestroysItFirst) {
    // Headless windows are numbered from 1 by free slot.
    auto windows = [] {
        unsigned count = 0;
        for (uint32_t id = 1; id < 16; ++id)
            count += WndExists(id);
        return count;
    };
    ASSERT_EQ(Send(3, {CreateRecord()}), DDI_RESULT_OK);
    ASSERT_EQ(Send(3, {CreateRecord()}), DDI_RESULT_OK);
    // A second window would mean that the first context was left behind when its entry was
    // overwritten.
    EXPECT_EQ(windows(), 1u);
    // Each context held one reference on Direct3D: the last one unloads it.
    D3d9LogClear();
    Send(3, {Dx9Record(DDI_CMD_DESTROY_DEVICE)});
    // Had the first context kept its reference, this destroy would not bring the count to zero and
    // nothing would be unloaded.
    EXPECT_EQ(D3d9LinesOf("FreeLibrary(d3d9.dll)").size(), 1u);
}

TEST_F(Dx9DdiTest, WithoutDirect3DEveryEntryAnswersNoApi) {
    D3d9SetLibraryForTest("d3d9.dll", false);
    uint32_t flags = 0;
    EXPECT_EQ(Send(0, {AdapterRecord(&flags)}), DDI_RESULT_NO_API);
    uint32_t value[4];
    Dx9Record mode = Dx9Record(DDI_CMD_DISPLAY_MODE).Word(0).Word(0);
    for (uint32_t& field : value)
        mode.Address(&field);
    EXPECT_EQ(Send(0, {mode}), DDI_RESULT_NO_API);
    EXPECT_EQ(Send(1, {CreateRecord()}), DDI_RESULT_NO_API);
    // No device came up, yet the record is accepted and leaves the table empty.
    Send(1, {Dx9Record(DDI_CMD_DESTROY_DEVICE)});
    EXPECT_EQ(Table()->contexts.Count(), 0u);
}

TEST_F(Dx9DdiTest, DisplayModesAndTheirLimits) {
    uint32_t value[4] = {};
    // Sends the query with the four addresses of value, which a failing query leaves for nobody to
    // read.
    auto mode = [&](uint32_t adapter, uint32_t index) {
        Dx9Record record = Dx9Record(DDI_CMD_DISPLAY_MODE).Word(adapter).Word(index);
        for (uint32_t& field : value)
            record.Address(&field);
        return Send(0, {record});
    };
    // The last valid index: modes count from 0 and there are 3, so 3 is refused below. Adapter 1
    // is refused with a status of its own.
    EXPECT_EQ(mode(0, 2), DDI_RESULT_OK);
    EXPECT_EQ(std::vector<uint32_t>(value, value + 4), (std::vector<uint32_t>{1920, 1080, 24, 60}));
    EXPECT_EQ(mode(0, 3), DDI_RESULT_NO_MODE);
    EXPECT_EQ(mode(1, 0), DDI_RESULT_NO_DEVICE);
    Send(0, {AdapterRecord(nullptr)}); // trims the table the modes grew
}

TEST(Dx9DdiDeathTest, MisuseIsFatal) {
    // The context of a buffer is the one its device had when the buffer came: the record goes after the creation.
    auto withContext = [](const Dx9Record& record) {
        // There is no fixture here to do this, and creating a device opens a window.
        WndUseHeadless();
        Send(0, {CreateRecord()});
        Send(0, {record});
    };
    EXPECT_DEATH(withContext(Dx9Record(DDI_CMD_BATCH_DRAW_GEOSET)), "Encountered draw command outside of draw batch");
    EXPECT_DEATH(withContext(Dx9Record(DDI_CMD_DESTROY_ID).Word(DDI_ID_MODEL).Word(1)),
                 "No valid case for switch variable 'cmd.type'");
    EXPECT_DEATH(
        {
            Dx9Ddi(0, 0, nullptr);
            std::thread([] { Dx9Ddi(0, 0, nullptr); }).join();
        },
        "s_threadId == threadId");
    // Released without a bind before it, so the reference count is already zero.
    EXPECT_DEATH(Dx9BindRelease(), "m_refCount");
}
