/*
 * Creates the graphics device and finds a display mode it accepts, and checks an adapter against
 * lists of unsupported ones. UiCreateDevice gathers the adapter's modes into a CModeTable that
 * lives for that call, fills the windowed and full-screen metrics from the preferences, and tries
 * modes in turn until one validates. DeviceCheck works on a device that already exists and may ask
 * the player whether to go on.
 */
#include <new>
#include <utility>

#include "Alert/Alert.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/UiLocal.h"

namespace {

constexpr const char16_t* TITLE = u"Vandrel Ostrel";
constexpr unsigned MODE_SLOTS = 32;
// An adapter lists far fewer; a back end that never says "no more" must not hold up the start.
constexpr unsigned MODES_MAX = 4096;
constexpr unsigned FULL_SCREEN_BITS = 24;
constexpr unsigned SAFE_WIDTH = 800;
constexpr unsigned SAFE_HEIGHT = 600;
constexpr unsigned BORDERLESS_MONITOR = 2;

// The sizes and depths of the adapter's modes, each with its refresh rates in ascending order.
struct ModeNode {
    THashLink<ModeNode> link;
    uint32_t key[3]; // width, height, colour bits
    TArray<uint32_t> rates;
};

class CModeTable {
public:
    CModeTable() : m_table(LinkOffsetOf(&ModeNode::link)) { m_table.SetSlotCount(MODE_SLOTS); }
    ~CModeTable() {
        // Nodes are built by placement new in allocated memory, so each is unlinked, destroyed by
        // hand and then freed, in that order.
        while (ModeNode* node = m_table.Head()) {
            m_table.Remove(node);
            node->~ModeNode();
            MemFree(node);
        }
    }
    CModeTable(const CModeTable&) = delete;
    CModeTable& operator=(const CModeTable&) = delete;

    void Add(const uint32_t key[3], uint32_t rate) {
        ModeNode* node = Find(key);
        if (!node) {
            node = new (ALLOCZERO(sizeof(ModeNode))) ModeNode;
            MemCopy(node->key, key, sizeof node->key);
            m_table.Add(node, Hash(key));
        }
        // FindSorted gives the place where a missing rate belongs: with 60 and 85 listed, 75 goes
        // in at index 1, while a second 60 changes nothing. The later lookup of the saved rate
        // needs this order.
        unsigned index;
        if (!node->rates.FindSorted(rate, &index)) *node->rates.InsertAt(index) = rate;
    }
    ModeNode* Find(const uint32_t key[3]) const {
        return m_table.FindIf(Hash(key), [key](const ModeNode* node) { return !MemCmp(node->key, key, 12); });
    }

private:
    static unsigned Hash(const uint32_t key[3]) {
        uint8_t bytes[12];
        // Each word is split lowest byte first, so the hash input is the same on hosts of either
        // byte order: a width of 1024 (0x400) gives 00 04 00 00.
        for (unsigned i = 0; i < 12; ++i)
            bytes[i] = (uint8_t)(key[i / 4] >> (8 * (i % 4)));
        unsigned hash;
        return HashBytes(&hash, bytes, sizeof bytes);
    }

    THashTable<ModeNode> m_table;
};

// Unsupported adapters by PCI vendor and an inclusive range of device ids.
struct DeviceRange {
    uint32_t vendor, first, last;
};
constexpr DeviceRange WARN_EVERY_START[] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
constexpr DeviceRange WARN_ONCE[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};

template <size_t N> bool Listed(const DeviceRange (&table)[N], uint32_t vendor, uint32_t device) {
    for (const DeviceRange& range : table) {
        if (range.vendor == vendor && device >= range.first && device <= range.last) return true;
    }
    return false;
}

// Embedded texts of the warning, and its help page.
enum : unsigned {
    TEXTEMB_CONTINUE = 56,
    TEXTEMB_UNSUPPORTED_DEVICE = 57,
};
constexpr unsigned URL_ID_UNSUPPORTED_DEVICE = 2;

bool Apply(HGrDevice device, unsigned mode) {
    GrDeviceSetMode(device, mode);
    return GrDeviceValidate(device);
}

void SetBoth(HGrDevice device, unsigned metric, uint32_t value) {
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, metric, value);
}

} // namespace

// The device is stored through the pointer before a mode is tried, so it is set even when false
// comes back because every mode failed; it is null only when its creation failed.
bool IUi::UiCreateDevice(HGrDevice* device, bool safeVideo) {
    *device = GrDeviceCreate(0, 0, nullptr);
    if (!*device) return false;
    HGrDevice d = *device;
    CModeTable modes;
    unsigned interfaceId = GrDeviceGetInterface(d);
    uint32_t mode[4];
    for (unsigned index = 0;
         index < MODES_MAX && GrDeviceEnumMode(interfaceId, 0, index, &mode[0], &mode[1], &mode[2], &mode[3]); ++index)
        modes.Add(mode, mode[3]);

    const uint32_t preferred[3] = {PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y),
                                   FULL_SCREEN_BITS};
    ModeNode* node = modes.Find(preferred);
    uint32_t width = SAFE_WIDTH, height = SAFE_HEIGHT, refresh = 0;
    // The saved size counts only if the adapter listed it at 24 bits and safe video is off;
    // otherwise the first full-screen attempt is 800 by 600 at refresh rate 0.
    if (node && !safeVideo) {
        width = preferred[0];
        height = preferred[1];
        uint32_t rate = PrefGetValue(PREF_VALUE_REFRESH);
        // A saved rate the adapter lacks for this size is dropped: with 60 and 75 listed, 85
        // leaves refresh at 0.
        if (node->rates.FindSorted(rate, nullptr)) refresh = rate;
    }

    static const std::pair<unsigned, unsigned> kWindowed[] = {
        {GR_METRIC_WINDOW_X, PREF_VALUE_WINDOW_POS_X},
        {GR_METRIC_WINDOW_Y, PREF_VALUE_WINDOW_POS_Y},
        {GR_METRIC_WIDTH, PREF_VALUE_WINDOW_SIZE_X},
        {GR_METRIC_HEIGHT, PREF_VALUE_WINDOW_SIZE_Y},
    };
    for (auto [metric, pref] : kWindowed)
        GrDeviceSetModeMetric(d, GR_MODE_WINDOWED, metric, PrefGetValue(pref));
    GrDeviceSetModeMetric(d, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, width);
    GrDeviceSetModeMetric(d, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, height);
    GrDeviceSetModeMetric(d, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, refresh);
    GrDeviceSetModeMetric(d, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, FULL_SCREEN_BITS);
    SetBoth(d, GR_METRIC_GAMMA, PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA));
    SetBoth(d, GR_METRIC_VSYNC, PrefGetFlag(PREF_FLAG_VERTICAL_SYNC));
    SetBoth(d, GR_METRIC_MULTISAMPLE, (uint32_t)PrefGetEnum(PREF_ENUM_MULTI_SAMPLE));
    SetBoth(d, GR_METRIC_SHADER_QUALITY, (uint32_t)PrefGetEnum(PREF_ENUM_SHADER_QUALITY));
    SetBoth(d, GR_METRIC_FORCE_FILTERING, PrefGetValue(PREF_VALUE_TEX_FILTER_MODE));
    GrDeviceSetTitle(d, TITLE);

    // PARAM_MCE asks for full screen whatever the windowed settings say; without it both the
    // preference and the parameter must be off. A mode that fails to validate falls through to the
    // window.
    if (ParamGetFlag(PARAM_MCE) || (!PrefGetFlag(PREF_FLAG_WINDOWED) && !ParamGetFlag(PARAM_WINDOWED))) {
        if (Apply(d, GR_MODE_FULLSCREEN)) return true;
    }
    // The flag is turned into a borderless value of 2 and cleared, so later starts use the stored
    // value directly. This has to come before PREF_VALUE_SCREEN_BORDERLESS is read for the window
    // style.
    if (PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN)) {
        PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, BORDERLESS_MONITOR);
        PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
    }
    GrDeviceSetModeMetric(d, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS));
    if (Apply(d, GR_MODE_WINDOWED)) return true;

    // The modes every adapter is taken to offer, at the adapter's default refresh rate.
    static const uint32_t kFallbacks[][3] = {
        {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16},
    };
    // The last attempts are full screen even if a window was wanted, and drop multisampling and
    // the saved refresh rate, which the listed sizes may not support.
    SetBoth(d, GR_METRIC_MULTISAMPLE, 0);
    GrDeviceSetModeMetric(d, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0);
    for (const uint32_t* fallback : kFallbacks) {
        GrDeviceSetModeMetric(d, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, fallback[0]);
        GrDeviceSetModeMetric(d, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, fallback[1]);
        GrDeviceSetModeMetric(d, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, fallback[2]);
        if (Apply(d, GR_MODE_FULLSCREEN)) return true;
    }
    return false;
}

bool IUi::DeviceCheck(HGrDevice device) {
    uint32_t id = GrDeviceGetMetric(device, GR_METRIC_DEVICE_ID);
    uint32_t vendor = GrDeviceGetMetric(device, GR_METRIC_VENDOR_ID);
    bool warn = Listed(WARN_EVERY_START, vendor, id);
    // The last device id is updated whether or not it is listed, so WARN_ONCE warns on a change of
    // device: 0x0110 of vendor 0x10DE warns at its first start and not at the next. Devices in
    // WARN_EVERY_START skip this and leave the stored id alone.
    if (!warn && id != PrefGetValue(PREF_VALUE_LAST_DEVICE)) {
        PrefSetValue(PREF_VALUE_LAST_DEVICE, id);
        warn = Listed(WARN_ONCE, vendor, id);
    }
    if (!warn) return true;
    uint32_t window = GrDeviceGetWindow(device);
    OsWindowMinimize(window);
    char16_t text[512], question[128];
    StrFromUtf8(text, arrsize(text), ConstTxtEmbGet(TEXTEMB_UNSUPPORTED_DEVICE));
    StrFromUtf8(question, arrsize(question), ConstTxtEmbGet(TEXTEMB_CONTINUE));
    if (!AlertAsk(text, question, URL_ID_UNSUPPORTED_DEVICE)) return false;
    // Only a yes restores the window; after a no it stays minimised. The mode is then validated
    // again, and that result becomes the answer.
    OsWindowRestore(window);
    return GrDeviceValidate(device);
}
