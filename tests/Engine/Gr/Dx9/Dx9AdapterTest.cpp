/*
 * Checks what the back end records about an adapter: compatibility flags, a pair of quality
 * values, vendor name, capability bits and shader limits. A test describes the hardware in a
 * profile, gives it to the simulated Direct3D together with a Windows version, and compares the
 * adapter record that comes out. Enumerate does this round trip and unloads afterwards, so the
 * next profile meets a fresh enumeration. Two tests go further, one to the device made from such a
 * record and one to the adapter query sent through Dx9Ddi.
 */
#include "Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

// Four 16-bit fields, the product highest, so versions order as plain integers: Driver(6, 14, 10,
// 5670) is 0x0006000E000A1626. Nothing is masked; a part above 65535 would run into the field
// before it.
constexpr uint64_t Driver(uint64_t product, uint64_t version, uint64_t subVersion, uint64_t build) {
    return product << 48 | version << 32 | subVersion << 16 | build;
}

// Used as a mask over the whole group of levels, so a level too many fails a test just as a
// missing one does.
constexpr uint32_t AA = DDI_CAPS_AA_2 | DDI_CAPS_AA_3 | DDI_CAPS_AA_4 | DDI_CAPS_AA_8;
// The table asks for this full set in one case and for none of it in another, Windows 4.10.
constexpr uint32_t SHADERS = DDI_CAPS_PIXEL_SHADERS | DDI_CAPS_VS_1_1 | DDI_CAPS_VS_ENABLED;
constexpr uint32_t ANISOTROPY = DDI_CAPS_ANISOTROPY_4 | DDI_CAPS_ANISOTROPY_8 | DDI_CAPS_ANISOTROPY_16;

class Dx9AdapterTest : public Dx9Fixture {
protected:
    // The record of adapter 0 as Direct3D enumerates it with this profile.
    static Dx9Adapter Enumerate(const D3d9AdapterProfile& profile, unsigned major = 10, unsigned minor = 0) {
        // The profile has to be in place before Direct3D is fetched, as the record is made from
        // what it reports.
        UseAdapter(profile, major, minor);
        Dx9Adapter adapter = {};
        // EXPECT, since ASSERT needs a function that returns void. After a failure the caller
        // still gets a record to compare.
        EXPECT_TRUE(Dx9GetDirect3D());
        EXPECT_TRUE(Dx9AdapterCopy(0, &adapter));
        // Without this the next call could still meet the adapter enumerated here. The record is a
        // local copy and is returned by value.
        Unload();
        return adapter;
    }
    // Only the identity changes; the capabilities stay those of the hardware profile, so
    // differences between cases come from the ids, the driver and the Windows version.
    static D3d9AdapterProfile Profile(uint32_t vendorId, uint32_t deviceId, uint64_t driver) {
        D3d9AdapterProfile profile = D3d9HardwareProfile();
        profile.vendorId = vendorId;
        profile.deviceId = deviceId;
        profile.driverVersion = driver;
        return profile;
    }
};

} // namespace

TEST_F(Dx9AdapterTest, CompatibilityTables) {
    struct Case {
        const char* what;
        uint32_t vendorId;
        uint32_t deviceId;
        uint64_t driver;
        unsigned major;
        unsigned minor;
        uint32_t flags;
        uint32_t quality[2];
        const char16_t* vendorName;
        uint32_t capsSet;   // bits that must be there
        uint32_t capsClear; // bits that must not
    };
    // Higher than the other versions in the table, so a case that uses it shows the flags of its
    // device or system without those of an older driver.
    const uint64_t current = Driver(6, 14, 10, 9999);
    // Device 0x10DE/0x0301 comes four times with another driver or Windows version, which
    // separates driver rules from device rules: build 5670 must lose multisampling, build 5673
    // keeps it. COMPAT_NO_CLIP_PLANES is expected throughout, whatever the vendor.
    const Case cases[] = {
        {"unknown vendor", 0x1234, 0x0001, current, 10, 0, COMPAT_NO_CLIP_PLANES, {2, 2}, u"", SHADERS | ANISOTROPY, 0},
        {"NVIDIA class 46, driver in the broken range",
         0x10DE,
         0x0301,
         Driver(6, 14, 10, 5670),
         10,
         0,
         COMPAT_FLAG_1000000 | COMPAT_NO_HAZE_FADE | COMPAT_NO_MULTISAMPLE | COMPAT_OLD_DRIVER | COMPAT_NO_CLIP_PLANES,
         {1, 1},
         u"NVIDIA",
         0,
         AA},
        {"NVIDIA class 46, driver past the range",
         0x10DE,
         0x0301,
         Driver(6, 14, 10, 5673),
         10,
         0,
         COMPAT_FLAG_1000000 | COMPAT_OLD_DRIVER | COMPAT_NO_CLIP_PLANES,
         {1, 1},
         u"NVIDIA",
         DDI_CAPS_AA_2,
         0},
        {"NVIDIA on Windows 6.0",
         0x10DE,
         0x0301,
         current,
         6,
         0,
         COMPAT_FLAG_1000000 | COMPAT_NO_FORCED_RESET | COMPAT_NO_CLIP_PLANES,
         {1, 1},
         u"NVIDIA",
         0,
         0},
        {"any adapter on Windows 4.10",
         0x1234,
         0x0001,
         current,
         4,
         10,
         COMPAT_NO_PIXEL_SHADERS | COMPAT_NO_VERTEX_SHADERS | COMPAT_NO_CLIP_PLANES,
         {2, 2},
         u"",
         0,
         SHADERS},
        {"AMD 0x4337 takes its first class (10)",
         0x1002,
         0x4337,
         Driver(6, 14, 10, 6100),
         10,
         0,
         COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING | COMPAT_OLD_DRIVER | COMPAT_NO_CLIP_PLANES,
         {2, 2},
         u"AMD",
         0,
         0},
        {"AMD class 13",
         0x1002,
         0x4237,
         current,
         10,
         0,
         COMPAT_NO_ANISOTROPY | COMPAT_NO_CLIP_PLANES,
         {1, 0},
         u"AMD",
         0,
         ANISOTROPY},
        {"NVIDIA class 45, listed between 42 and 43",
         0x10DE,
         0x0175,
         current,
         10,
         0,
         COMPAT_FLAG_1000000 | COMPAT_NO_CLIP_PLANES,
         {0, 1},
         u"NVIDIA",
         0,
         0},
        {"NVIDIA class 38 of its second vendor id",
         0x12D2,
         0x0018,
         current,
         10,
         0,
         COMPAT_FLAG_20 | COMPAT_FLAG_1000000 | COMPAT_NO_CLIP_PLANES,
         {0, 0},
         u"NVIDIA",
         0,
         0},
        {"Qualcomm",
         0x4D4F4351,
         0x41333830,
         current,
         10,
         0,
         COMPAT_SOFTWARE_SKINNING | COMPAT_NO_CLIP_PLANES,
         {2, 2},
         u"Qualcomm",
         0,
         0},
        {"the reversed range of class 63 holds nothing",
         0x1023,
         0x9880,
         current,
         10,
         0,
         COMPAT_NO_CLIP_PLANES,
         {2, 2},
         u"",
         0,
         0},
        {"old NVIDIA driver",
         0x10DE,
         0x0301,
         Driver(5, 13, 1, 1240),
         10,
         0,
         COMPAT_D16_WINDOWED | COMPAT_NO_LOCK_HINTS | COMPAT_ALWAYS_DEPTH_TARGET | COMPAT_FLAG_1000000 |
             COMPAT_NO_CLIP_PLANES,
         {1, 1},
         u"NVIDIA",
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9Adapter adapter = Enumerate(Profile(c.vendorId, c.deviceId, c.driver), c.major, c.minor);
        // Compared whole, so an unexpected flag fails too. The capabilities below are checked only
        // through the two masks.
        EXPECT_EQ(adapter.compatFlags, c.flags);
        EXPECT_EQ(adapter.quality[0], c.quality[0]);
        EXPECT_EQ(adapter.quality[1], c.quality[1]);
        // Wrapped in a string to compare the characters; two bare pointers would compare
        // addresses.
        EXPECT_EQ(std::u16string(adapter.vendorName), c.vendorName);
        // A mask of 0 makes this 0 == 0: such a case says nothing about capabilities.
        EXPECT_EQ(adapter.caps & c.capsSet, c.capsSet);
        EXPECT_EQ(adapter.caps & c.capsClear, 0u);
        EXPECT_TRUE(adapter.caps & DDI_CAPS_ENUMERATED);
    }
}

TEST_F(Dx9AdapterTest, IntelClass30RunsVertexShadersInSoftware) {
    D3d9AdapterProfile profile = Profile(0x8086, 0x2582, Driver(6, 14, 10, 4500));
    profile.caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION; // no transform and lighting
    // The chip offers no vertex shaders and no constants, so the version and the 96 constants
    // expected below can't come from the profile; they stand for what vertex processing on the CPU
    // provides.
    profile.caps.VertexShaderVersion = 0;
    profile.caps.MaxVertexShaderConst = 0;
    Dx9Adapter adapter = Enumerate(profile);
    EXPECT_EQ(adapter.compatFlags, COMPAT_FLAG_80 | COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING |
                                       COMPAT_SOFTWARE_VERTEX_SHADERS | COMPAT_VIDMEM_64MB | COMPAT_NO_CLIP_PLANES);
    EXPECT_EQ(adapter.vsVersion, D3DVS_VERSION(1, 1));
    uint32_t shaders = DDI_CAPS_VS_1_1 | DDI_CAPS_VS_ENABLED | DDI_CAPS_HW_TNL;
    EXPECT_EQ(adapter.caps & shaders, shaders);
    EXPECT_EQ(adapter.maxVsConstants, 96u);
    // Goes with COMPAT_VIDMEM_64MB in the flags above: 64 << 20 is 67,108,864 bytes.
    EXPECT_EQ(adapter.videoMemory, 64u << 20);
    EXPECT_EQ(adapter.quality[0], 1u);
    EXPECT_EQ(adapter.quality[1], 1u);
    EXPECT_EQ(std::u16string(adapter.vendorName), u"Intel");

    // The device is made with software vertex processing only.
    UseAdapter(profile);
    // Enumerate has unloaded Direct3D, which is why the profile was set again before the device is
    // made.
    Create();
    std::vector<std::string> made = D3d9LinesOf("CreateDevice");
    ASSERT_FALSE(made.empty());
    // Searching with the comma before and the brace after makes 0x30 the complete flags argument,
    // not a part of a longer number. On failure the logged call is printed.
    EXPECT_NE(made[0].find(", 0x30, {"), std::string::npos) << made[0];
    EXPECT_TRUE(Context()->softwareVertexProcessing);
}

TEST_F(Dx9AdapterTest, NonMaskableMultisamplingOffersTheLevelsItsQualitiesReach) {
    struct Case {
        uint32_t vendorId;
        uint32_t qualities;
        uint32_t levels;
    };
    // The same quality count reaches different levels by vendor: 2 qualities mean 2 and 3 samples
    // for 0x10DE, but 2 and 4 for 0x1234, where 3 is passed over.
    const Case cases[] = {
        {0x10DE, 1, DDI_CAPS_AA_2},
        {0x10DE, 2, DDI_CAPS_AA_2 | DDI_CAPS_AA_3},
        {0x10DE, 3, DDI_CAPS_AA_2 | DDI_CAPS_AA_3 | DDI_CAPS_AA_4},
        {0x1234, 1, DDI_CAPS_AA_2},
        {0x1234, 2, DDI_CAPS_AA_2 | DDI_CAPS_AA_4},
        {0x1234, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qualities);
        D3d9AdapterProfile profile = Profile(c.vendorId, 0x0001, Driver(6, 14, 10, 9999));
        // Bit 8 stands for 8 ordinary samples, so DDI_CAPS_AA_8 is expected in each case, even
        // with 0 qualities. The lower levels can then come only from the nonmaskable qualities.
        profile.sampleCounts = 1u << 8;
        profile.nonMaskableQuality = c.qualities;
        Dx9Adapter adapter = Enumerate(profile);
        EXPECT_EQ(adapter.caps & AA, c.levels | DDI_CAPS_AA_8);
        EXPECT_EQ(adapter.nonMaskable, c.qualities ? 1u : 0u);
    }
}

TEST_F(Dx9AdapterTest, TheAdapterQueryAnswersFromTheRecord) {
    char16_t name[64];
    uint32_t flags = 0, memory = 0;
    // The words are the adapter index and the room in name, in characters; three addresses for the
    // answers follow. The record holds raw pointers to these locals and is sent three times.
    Dx9Record query = Dx9Record(DDI_CMD_ADAPTER).Word(0).Word(64).Address(name).Address(&flags).Address(&memory);
    ASSERT_EQ(Dx9Ddi(0, (unsigned)query.bytes.size(), query.bytes.data()), DDI_RESULT_OK);
    EXPECT_EQ(std::u16string(name), u"Vandrel Direct3D 9 stand-in");
    EXPECT_TRUE(flags & DDI_CAPS_HAL);
    EXPECT_FALSE(flags & DDI_CAPS_REFERENCE);
    EXPECT_EQ(memory, 512u << 20);

    // The default adapter is a reference device, which the interface probe passes over.
    D3d9ResetForTest();
    // Makes the next query enumerate again instead of answering from the earlier record.
    Unload();
    ASSERT_EQ(Dx9Ddi(0, (unsigned)query.bytes.size(), query.bytes.data()), DDI_RESULT_OK);
    EXPECT_TRUE(flags & DDI_CAPS_REFERENCE);
    EXPECT_FALSE(flags & DDI_CAPS_HAL);
    // Changes the adapter index in place: the byte count and the command take 4 bytes each, so it
    // lies at byte 8. Only adapter 0 exists here, so 1 is refused.
    WriteLe32(&query.bytes[8], 1);
    EXPECT_EQ(Dx9Ddi(0, (unsigned)query.bytes.size(), query.bytes.data()), DDI_RESULT_NO_DEVICE);
}
