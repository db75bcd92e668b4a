/*
 * Turns an adapter's ids, driver version and Windows version into workaround flags, two quality
 * levels and a vendor name. Dx9Compat reads the identifier from Direct3D and passes it to
 * Dx9CompatFlags, which works from constant tables alone and keeps no state. There the ids are
 * first reduced to a vendor class and a device class, and the rule and quality tables are then
 * searched by class, not by raw id. The results land in the Dx9Adapter, where device creation
 * reads the flags to choose depth format, multisampling and vertex processing.
 */
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

// Wildcard for the class and system fields of a rule. It cannot collide with a real value, since
// classes stay below 64 and system ids below 7.
constexpr uint32_t ANY = 0xFFFFFFFF;

// Packs four 16-bit parts with the most significant first, so that a plain integer comparison
// orders versions correctly. Version(4, 13, 1, 1240) gives 0x0004000D000104D8. The parameters are
// 64 bits wide because the shifts by 48 and 32 would overflow an int, and no part is masked, so a
// part above 65535 would spill into its neighbour.
constexpr uint64_t Version(uint64_t product, uint64_t version, uint64_t subVersion, uint64_t build) {
    return product << 48 | version << 32 | subVersion << 16 | build;
}
// Used as an exclusive upper bound, so it admits each version below the all-ones value.
constexpr uint64_t NO_LIMIT = ~0ull;

// Maps one range of device ids of one vendor to its classes. No device class is shared between two
// vendor classes, and the quality lookup relies on that because it looks at the device class
// alone. Class 0 appears in no row and stands for an unknown vendor or device.
struct DeviceRow {
    uint32_t vendorId;
    uint32_t low; // inclusive range of device ids
    uint32_t high;
    uint8_t vendorClass;
    uint8_t deviceClass;
};

// Scanned in order: the first range that holds the device decides its class.
const DeviceRow s_devices[] = {
    {0x121A, 0x0003, 0x0004, 1, 1},
    {0x121A, 0x0005, 0x0005, 1, 2},
    {0x121A, 0x0007, 0x0007, 1, 3},
    {0x121A, 0x0009, 0x0009, 1, 4},
    {0x3D3D, 0x0004, 0x0005, 2, 5},
    {0x3D3D, 0x1004, 0x1004, 2, 5},
    {0x3D3D, 0x0007, 0x0007, 2, 6},
    {0x3D3D, 0x0009, 0x0009, 2, 6},
    {0x3D3D, 0x0100, 0x0100, 2, 6},
    {0x3D3D, 0x0301, 0x0301, 2, 6},
    {0x3D3D, 0x3D04, 0x3D07, 2, 6},
    {0x3D3D, 0x000A, 0x000A, 2, 7},
    {0x1002, 0x4742, 0x4750, 3, 8},
    {0x1002, 0x4C47, 0x4C54, 3, 8},
    {0x1002, 0x5041, 0x5058, 3, 9},
    {0x1002, 0x5245, 0x534E, 3, 9},
    {0x1002, 0x4C46, 0x4C46, 3, 9},
    {0x1002, 0x4335, 0x4337, 3, 10},
    {0x1002, 0x4337, 0x4337, 3, 11},
    {0x1002, 0x4C59, 0x4C5A, 3, 11},
    {0x1002, 0x4C57, 0x4C57, 3, 12},
    {0x1002, 0x4237, 0x4237, 3, 13},
    {0x1002, 0x4437, 0x4437, 3, 13},
    {0x1002, 0x5159, 0x515A, 3, 13},
    {0x1002, 0xCAB3, 0xCAB3, 3, 13},
    {0x1002, 0x5144, 0x5144, 3, 14},
    {0x1002, 0x5157, 0x5157, 3, 15},
    {0x1002, 0x4242, 0x4242, 3, 16},
    {0x1002, 0x5148, 0x5155, 3, 16},
    {0x1002, 0x4966, 0x496F, 3, 17},
    {0x1002, 0x4C64, 0x4C64, 3, 17},
    {0x1002, 0x4C66, 0x4C66, 3, 17},
    {0x1002, 0x4C67, 0x4C6F, 3, 17},
    {0x1002, 0x514D, 0x516D, 3, 18},
    {0x1002, 0x5833, 0x5838, 3, 18},
    {0x1002, 0x7834, 0x7834, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19},
    {0x1002, 0x5940, 0x5942, 3, 19},
    {0x1002, 0x5D44, 0x5D44, 3, 19},
    {0x1002, 0x5C41, 0x5C41, 3, 19},
    {0x1002, 0x5C43, 0x5C43, 3, 19},
    {0x1002, 0x5C61, 0x5C63, 3, 19},
    {0x1002, 0x4150, 0x4152, 3, 20},
    {0x1002, 0x4E44, 0x4E45, 3, 21},
    {0x1002, 0x4E64, 0x4E65, 3, 21},
    {0x1002, 0x4E50, 0x4E50, 3, 21},
    {0x1002, 0x4148, 0x4148, 3, 22},
    {0x1002, 0x4168, 0x4168, 3, 22},
    {0x1002, 0x4E48, 0x4E49, 3, 22},
    {0x1002, 0x4E4A, 0x4E4B, 3, 22},
    {0x1002, 0x4E68, 0x4E6B, 3, 22},
    {0x1002, 0x5B60, 0x5B60, 3, 23},
    {0x1002, 0x5B70, 0x5B70, 3, 23},
    {0x1002, 0x5B64, 0x5B64, 3, 23},
    {0x1002, 0x5B74, 0x5B74, 3, 23},
    {0x1002, 0x3E50, 0x3E50, 3, 24},
    {0x1002, 0x3E70, 0x3E70, 3, 24},
    {0x1002, 0x3E54, 0x3E54, 3, 24},
    {0x1002, 0x3E74, 0x3E74, 3, 24},
    {0x1002, 0x4A48, 0x4A4E, 3, 25},
    {0x1002, 0x4A68, 0x4A6E, 3, 25},
    {0x1002, 0x5548, 0x5554, 3, 25},
    {0x1002, 0x5568, 0x5568, 3, 25},
    {0x8086, 0x7800, 0x7800, 4, 26},
    {0x8086, 0x7120, 0x712A, 4, 27},
    {0x8086, 0x1132, 0x1132, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29},
    {0x8086, 0x2582, 0x2582, 4, 30},
    {0x8086, 0x2782, 0x2782, 4, 30},
    {0x8086, 0x2592, 0x2592, 4, 30},
    {0x8086, 0x2792, 0x2792, 4, 30},
    {0x8086, 0x2772, 0x2772, 4, 31},
    {0x8086, 0x2776, 0x2776, 4, 31},
    {0x8086, 0x27A2, 0x27A2, 4, 31},
    {0x8086, 0x27A6, 0x27A6, 4, 31},
    {0x8086, 0x2972, 0x2973, 4, 31},
    {0x8086, 0x29A2, 0x29A3, 4, 32},
    {0x8086, 0x2A02, 0x2A03, 4, 32},
    {0x8086, 0x2992, 0x2993, 4, 32},
    {0x102B, 0x1000, 0x1001, 5, 33},
    {0x102B, 0x0520, 0x0521, 5, 34},
    {0x102B, 0x0525, 0x0525, 5, 35},
    {0x102B, 0x1525, 0x1525, 5, 36},
    {0x102B, 0x1527, 0x1527, 5, 37},
    {0x102B, 0x2527, 0x2527, 5, 37},
    {0x12D2, 0x0018, 0x0019, 6, 38},
    {0x10DE, 0x0020, 0x0020, 6, 39},
    {0x10DE, 0x0028, 0x002D, 6, 40},
    {0x10DE, 0x00A0, 0x00A0, 6, 40},
    {0x10DE, 0x002E, 0x002F, 6, 40},
    {0x10DE, 0x0100, 0x010F, 6, 41},
    {0x10DE, 0x0110, 0x011F, 6, 42},
    {0x10DE, 0x0150, 0x015F, 6, 42},
    {0x10DE, 0x0170, 0x0173, 6, 42},
    {0x10DE, 0x0180, 0x018F, 6, 42},
    {0x10DE, 0x0174, 0x017C, 6, 45},
    {0x10DE, 0x0200, 0x020F, 6, 43},
    {0x10DE, 0x0250, 0x025F, 6, 44},
    {0x10DE, 0x0280, 0x028F, 6, 44},
    {0x10DE, 0x0300, 0x030F, 6, 46},
    {0x10DE, 0x0310, 0x031F, 6, 46},
    {0x10DE, 0x0330, 0x0338, 6, 46},
    {0x10DE, 0x0341, 0x0343, 6, 46},
    {0x10DE, 0x0321, 0x0324, 6, 47},
    {0x10DE, 0x031A, 0x031B, 6, 48},
    {0x10DE, 0x0324, 0x032C, 6, 48},
    {0x10DE, 0x014F, 0x014F, 6, 49},
    {0x10DE, 0x0221, 0x0221, 6, 49},
    {0x10DE, 0x00F3, 0x00F3, 6, 49},
    {0x10DE, 0x0161, 0x0162, 6, 49},
    {0x10DE, 0x0167, 0x0167, 6, 49},
    {0x10DE, 0x0164, 0x0164, 6, 49},
    {0x10DE, 0x00F1, 0x00F2, 6, 50},
    {0x10DE, 0x0140, 0x0148, 6, 50},
    {0x10DE, 0x0040, 0x004E, 6, 51},
    {0x10DE, 0x00F0, 0x00F0, 6, 51},
    {0x10DE, 0x00F9, 0x00F9, 6, 51},
    {0x10DE, 0x00C0, 0x00C1, 6, 51},
    {0x10DE, 0x00C2, 0x00C2, 6, 51},
    {0x10DE, 0x00C8, 0x00C8, 6, 51},
    {0x10DE, 0x00C9, 0x00C9, 6, 51},
    {0x10DE, 0x0091, 0x0092, 6, 52},
    {0x10DE, 0x0099, 0x0099, 6, 52},
    {0x4D4F4351, 0x41333830, 0x41333830, 7, 53},
    {0x4D4F4351, 0x36334130, 0x36334130, 7, 54},
    {0x4D4F4351, 0x41333430, 0x41333430, 7, 55},
    {0x4D4F4351, 0x36333630, 0x36333630, 7, 56},
    {0x4D4F4351, 0x37314430, 0x37314430, 7, 57},
    {0x4D4F4351, 0x36334330, 0x36334330, 7, 58},
    {0x5333, 0x8A20, 0x8A21, 8, 59},
    {0x5333, 0x8A22, 0x8A23, 8, 60},
    {0x5333, 0x8C10, 0x8C12, 8, 60},
    {0x5333, 0x9102, 0x9102, 8, 61},
    {0x1039, 0x6300, 0x6300, 9, 62},
    {0x1023, 0x9880, 0x9800, 10, 63}, // bounds reversed: matches no device
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(sizeof s_devices / sizeof s_devices[0] == 135);

// One condition with the flags it adds. All the fields must match at once. A device class of 0,
// meaning an unlisted device, can only be matched by a rule that has ANY in that field.
struct Rule {
    uint32_t vendorClass; // ANY or a class
    uint32_t deviceClass;
    uint32_t osId;
    // Half open, so two rules can meet at one version without overlapping. The range from
    // 4.13.1.1240 to below 4.13.1.1241 picks out exactly one driver version.
    uint64_t from; // driver versions [from, below)
    uint64_t below;
    uint32_t flags;
};

constexpr uint32_t NO_SHADERS = COMPAT_NO_PIXEL_SHADERS | COMPAT_NO_VERTEX_SHADERS;
// Carries two flags in one rule. The first of them makes CreateOrReset ask for software vertex
// processing when it creates the device.
constexpr uint32_t SOFTWARE_VERTICES = COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING | COMPAT_SOFTWARE_VERTEX_SHADERS;

// Every matching rule adds its flags, so the order of the rows does not matter and no row can take
// a flag away. Ranges for 4.14 and 6.14 drivers are kept as separate rows because the first part
// weighs most in the comparison: one range from 4.14.10.5664 to 6.14.10.5673 would also take in
// all 5.x versions and most of the 6.x versions below its end.
const Rule s_rules[] = {
    {3, 8, ANY, 0, NO_LIMIT, COMPAT_TEXTURE_FLAG_8000},
    {3, 9, ANY, 0, NO_LIMIT, COMPAT_TEXTURE_FLAG_8000},
    {6, 38, ANY, 0, NO_LIMIT, COMPAT_FLAG_20},
    {6, ANY, ANY, 0, Version(6, 0, 0, 0), COMPAT_D16_WINDOWED},
    {6, ANY, ANY, Version(4, 13, 1, 1240), Version(4, 13, 1, 1241), COMPAT_NO_LOCK_HINTS},
    {6, ANY, ANY, Version(5, 13, 1, 1240), Version(5, 13, 1, 1241), COMPAT_NO_LOCK_HINTS},
    {6, ANY, ANY, 0, Version(6, 13, 10, 4072), COMPAT_ALWAYS_DEPTH_TARGET},
    {6, 41, ANY, 0, NO_LIMIT, COMPAT_TEXTURE_FLAG_200000},
    {6, 42, ANY, 0, NO_LIMIT, COMPAT_TEXTURE_FLAG_200000},
    {6, 43, ANY, 0, NO_LIMIT, COMPAT_TEXTURE_FLAG_200000},
    {6, 43, ANY, 0, NO_LIMIT, COMPAT_STAGE_FLAG_400},
    {6, 41, ANY, 0, NO_LIMIT, COMPAT_NO_CLIP_PLANES},
    {6, 42, ANY, 0, NO_LIMIT, COMPAT_NO_CLIP_PLANES},
    {6, 43, ANY, 0, NO_LIMIT, COMPAT_NO_CLIP_PLANES},
    {6, 44, ANY, 0, NO_LIMIT, COMPAT_NO_CLIP_PLANES},
    {6, ANY, ANY, 0, NO_LIMIT, COMPAT_FLAG_1000000},
    {3, 13, ANY, 0, NO_LIMIT, COMPAT_NO_ANISOTROPY},
    {3, 14, ANY, 0, NO_LIMIT, COMPAT_NO_ANISOTROPY},
    {3, 15, ANY, 0, NO_LIMIT, COMPAT_NO_ANISOTROPY},
    {6, 46, ANY, Version(4, 14, 10, 5664), Version(4, 14, 10, 5673), COMPAT_NO_HAZE_FADE},
    {6, 46, ANY, Version(6, 14, 10, 5664), Version(6, 14, 10, 5673), COMPAT_NO_HAZE_FADE},
    {6, 47, ANY, Version(4, 14, 10, 5664), Version(4, 14, 10, 5673), COMPAT_NO_HAZE_FADE},
    {6, 47, ANY, Version(6, 14, 10, 5664), Version(6, 14, 10, 5673), COMPAT_NO_HAZE_FADE},
    {6, 48, ANY, Version(4, 14, 10, 5664), Version(4, 14, 10, 5673), COMPAT_NO_HAZE_FADE},
    {6, 48, ANY, Version(6, 14, 10, 5664), Version(6, 14, 10, 5673), COMPAT_NO_HAZE_FADE},
    {4, ANY, ANY, 0, NO_LIMIT, COMPAT_FLAG_80},
    {6, ANY, 2, 0, NO_LIMIT, COMPAT_WINDOW_FLAG},
    {6, ANY, 3, 0, NO_LIMIT, COMPAT_WINDOW_FLAG},
    {3, 13, ANY, Version(4, 14, 10, 6094), Version(4, 14, 10, 6497), COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING},
    {3, 13, ANY, Version(6, 14, 10, 6094), Version(6, 14, 10, 6497), COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING},
    {3, 10, ANY, Version(4, 14, 10, 6094), Version(4, 14, 10, 6497), COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING},
    {3, 10, ANY, Version(6, 14, 10, 6094), Version(6, 14, 10, 6497), COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING},
    {4, 27, ANY, 0, NO_LIMIT, COMPAT_TEXTURE_FLAG_1000},
    {6, 39, ANY, 0, NO_LIMIT, COMPAT_TEXTURE_FLAG_1000},
    {6, 40, ANY, 0, NO_LIMIT, COMPAT_TEXTURE_FLAG_1000},
    {6, ANY, ANY, Version(4, 14, 10, 5664), Version(4, 14, 10, 5673), COMPAT_NO_MULTISAMPLE},
    {6, ANY, ANY, Version(6, 14, 10, 5664), Version(6, 14, 10, 5673), COMPAT_NO_MULTISAMPLE},
    {3, 16, ANY, 0, NO_LIMIT, COMPAT_SOFTWARE_SKINNING},
    {3, 17, ANY, 0, NO_LIMIT, COMPAT_SOFTWARE_SKINNING},
    {3, 18, ANY, 0, NO_LIMIT, COMPAT_SOFTWARE_SKINNING},
    {3, 19, ANY, 0, NO_LIMIT, COMPAT_SOFTWARE_SKINNING},
    {4, 30, ANY, 0, NO_LIMIT, SOFTWARE_VERTICES},
    {4, 31, ANY, 0, NO_LIMIT, SOFTWARE_VERTICES},
    {4, 32, ANY, 0, NO_LIMIT, SOFTWARE_VERTICES},
    {4, 26, ANY, 0, NO_LIMIT, COMPAT_VIDMEM_16MB},
    {4, 27, ANY, 0, NO_LIMIT, COMPAT_VIDMEM_16MB},
    {4, 28, ANY, 0, NO_LIMIT, COMPAT_VIDMEM_16MB},
    {4, 29, ANY, 0, NO_LIMIT, COMPAT_VIDMEM_16MB},
    {4, 30, ANY, 0, NO_LIMIT, COMPAT_VIDMEM_64MB},
    {4, 31, ANY, 0, NO_LIMIT, COMPAT_VIDMEM_64MB},
    {4, 32, ANY, 0, NO_LIMIT, COMPAT_VIDMEM_64MB},
    {3, ANY, 1, Version(4, 14, 1, 512), NO_LIMIT, NO_SHADERS},
    {3, ANY, 2, Version(4, 14, 1, 512), NO_LIMIT, NO_SHADERS},
    {3, ANY, 3, Version(4, 14, 1, 512), NO_LIMIT, NO_SHADERS},
    {ANY, ANY, 1, 0, NO_LIMIT, NO_SHADERS},
    {ANY, ANY, 2, 0, NO_LIMIT, NO_SHADERS},
    {ANY, ANY, 3, 0, NO_LIMIT, NO_SHADERS},
    {6, ANY, 6, 0, NO_LIMIT, COMPAT_NO_FORCED_RESET},
    {3, ANY, ANY, Version(4, 14, 10, 0), Version(4, 14, 10, 9138), COMPAT_OLD_DRIVER},
    {3, ANY, ANY, Version(6, 14, 10, 0), Version(6, 14, 10, 6476), COMPAT_OLD_DRIVER},
    {6, ANY, ANY, Version(4, 14, 10, 0), Version(4, 14, 10, 6176), COMPAT_OLD_DRIVER},
    {6, ANY, ANY, Version(6, 14, 10, 0), Version(6, 14, 10, 6177), COMPAT_OLD_DRIVER},
    {7, ANY, ANY, 0, NO_LIMIT, COMPAT_SOFTWARE_SKINNING},
};
static_assert(sizeof s_rules / sizeof s_rules[0] == 63);

// Gives the two quality levels for an inclusive range of device classes. The ranges must stay
// disjoint, because the search does not stop at the first hit and a later overlapping row would
// replace the earlier result.
struct QualityRow {
    uint8_t low; // device classes low..high
    uint8_t high;
    uint8_t first;
    uint8_t second;
};

// Classes without a row, such as 1 to 12, 18 and 33 to 37, keep the default of 2 for both levels,
// and so does an unknown device with class 0.
const QualityRow s_quality[] = {
    {13, 15, 1, 0}, {16, 17, 1, 1}, {19, 24, 1, 1}, {25, 25, 2, 2}, {26, 29, 0, 0}, {30, 32, 1, 1}, {38, 42, 0, 0},
    {43, 44, 1, 1}, {45, 45, 0, 1}, {46, 46, 1, 1}, {47, 48, 0, 1}, {49, 49, 1, 1}, {50, 52, 2, 2},
};

// Indexed by vendor class, so the order must follow the classes in s_devices. Classes 0 and 1 have
// no name, and class 10 lies past the end, which is why the lookup checks both the bound and the
// pointer.
const char16_t* const s_vendorNames[] = {
    nullptr, nullptr, u"3dlabs", u"AMD", u"Intel", u"matrox", u"NVIDIA", u"Qualcomm", u"s3", u"sis",
};

// GetVersion's low word: major in the low byte, minor in the high byte.
uint32_t OsIdFromVersion(uint32_t version) {
    // The mask drops the upper word, which would otherwise keep the cases from matching. A version
    // outside the list yields 0: Windows 6.1 arrives as 0x0106 and so meets only the rules that
    // accept any system.
    switch (version & 0xFFFF) {
    case 0x0004: return 1; // 4.0
    case 0x0A04: return 2; // 4.10
    case 0x5A04: return 3; // 4.90
    case 0x0005: return 4; // 5.0
    case 0x0105: return 5; // 5.1
    case 0x0006: return 6; // 6.0
    default: return 0;
    }
}

// Only the rule's side can be a wildcard, so the order of the arguments matters.
bool Matches(uint32_t want, uint32_t have) {
    return want == ANY || want == have;
}

} // namespace

// The driver version must be packed as Version does it, and the Windows version laid out as
// GetVersion returns it. Both output arrays are written on every call. For vendor 0x10DE, device
// 0x0312, driver 6.14.10.5672 on Windows 5.1, the classes are 6 and 46, the flags are
// COMPAT_FLAG_1000000, COMPAT_NO_HAZE_FADE, COMPAT_NO_MULTISAMPLE, COMPAT_OLD_DRIVER and
// COMPAT_NO_CLIP_PLANES, and both quality levels are 1. With build 5673 the haze and multisample
// flags drop out.
uint32_t Dx9CompatFlags(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, uint32_t windowsVersion,
                        uint32_t quality[2], char16_t vendorName[32]) {
    uint32_t vendorClass = 0, deviceClass = 0;
    for (const DeviceRow& row : s_devices) {
        if (row.vendorId != vendorId) continue;
        // Set before the range test, so an unlisted device of a known vendor still gets its
        // vendor's general rules and name. An unlisted 0x8086 device ends with classes 4 and 0 and
        // still receives COMPAT_FLAG_80.
        vendorClass = row.vendorClass;
        if (deviceId >= row.low && deviceId <= row.high) {
            deviceClass = row.deviceClass;
            // Stopping here is what gives the earlier row priority: 0x10DE device 0x0324 lies in
            // two ranges and takes class 47, not 48.
            break;
        }
    }
    uint32_t osId = OsIdFromVersion(windowsVersion);

    uint32_t flags = 0;
    for (const Rule& rule : s_rules) {
        if (Matches(rule.vendorClass, vendorClass) && Matches(rule.deviceClass, deviceClass) &&
            Matches(rule.osId, osId) && driverVersion >= rule.from && driverVersion < rule.below)
            flags |= rule.flags;
    }
    // Added for every adapter, whatever the rules matched.
    flags |= COMPAT_NO_CLIP_PLANES;

    // The default must be in place before the search, since a class without a row leaves it
    // untouched. Class 45 replaces it with 0 and 1.
    quality[0] = quality[1] = 2;
    for (const QualityRow& row : s_quality) {
        if (deviceClass >= row.low && deviceClass <= row.high) {
            quality[0] = row.first;
            quality[1] = row.second;
        }
    }
    // Leaves an empty string when the vendor is unknown or has no name.
    vendorName[0] = 0;
    if (vendorClass < sizeof s_vendorNames / sizeof s_vendorNames[0] && s_vendorNames[vendorClass])
        StrCopy(vendorName, s_vendorNames[vendorClass], 32);
    return flags;
}

// The ordinal must already be set in the adapter, as it selects which identifier is read. The
// remaining fields written here all derive from that identifier and the Windows version.
void Dx9Compat(IDirect3D9* d3d, Dx9Adapter* adapter) {
    D3DADAPTER_IDENTIFIER9 identifier;
    DX9_CHECK(d3d->GetAdapterIdentifier(adapter->ordinal, 0, &identifier));
    adapter->deviceId = identifier.DeviceId;
    adapter->vendorId = identifier.VendorId;
    StrAnsiToUnicode(adapter->description, identifier.Description, 128);
    uint64_t v = identifier.DriverVersion;
    // The shift binds tighter than the mask, so each part is moved down first and then cut to 16
    // bits. 0x0006000E000A1628 becomes 6.14.10.5672.
    StrPrintf(adapter->driverVersion, 20, u"%u.%u.%u.%u", (unsigned)(v >> 48), (unsigned)(v >> 32 & 0xFFFF),
              (unsigned)(v >> 16 & 0xFFFF), (unsigned)(v & 0xFFFF));
    adapter->compatFlags = Dx9CompatFlags(adapter->vendorId, adapter->deviceId, v, D3d9GetVersion(), adapter->quality,
                                          adapter->vendorName);
}
