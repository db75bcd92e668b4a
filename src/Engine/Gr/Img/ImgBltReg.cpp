/*
 * Finds the routine that converts one pixel format to another. Each converter record enters itself
 * in a shared hash table when constructed and leaves it when destroyed, keyed by destination
 * format, source format and flags. A lookup first makes sure the built-in records exist, then
 * searches that table for an exact match. Calling Convert on the record found bundles its
 * arguments into one struct and runs the stored function.
 */
#include "Engine/Gr/Img/ImgBltLocal.h"

using namespace IImgBlt;

namespace {

// Source, destination and flags are joined at three-bit steps, so format values above 7 overlap
// their neighbours and different keys can share a hash. Source 1 with destination 0 and source 0
// with destination 8 both give 64 when flags are 0. The hash therefore only narrows the search,
// and the lookup must still compare the whole key.
unsigned BltHash(GrFormat destFormat, GrFormat sourceFormat, unsigned flags) {
    return ((sourceFormat << 3) | destFormat) << 3 | flags;
}

constexpr GrFormat ARGB8888 = GR_FORMAT_ARGB8888, XRGB8888 = GR_FORMAT_XRGB8888, ARGB4444 = GR_FORMAT_ARGB4444,
                   ARGB1555 = GR_FORMAT_ARGB1555, RGB888 = GR_FORMAT_RGB888, RGB565 = GR_FORMAT_RGB565,
                   RGB555 = GR_FORMAT_RGB555, R32F = GR_FORMAT_R32F, AL88 = GR_FORMAT_AL88, AL44 = GR_FORMAT_AL44,
                   AL8 = GR_FORMAT_AL8, L8 = GR_FORMAT_L8, A8 = GR_FORMAT_A8, P8 = GR_FORMAT_P8, VU88 = GR_FORMAT_VU88,
                   DXT1 = GR_FORMAT_DXT1, DXT2 = GR_FORMAT_DXT2, DXT3 = GR_FORMAT_DXT3, DXT4 = GR_FORMAT_DXT4,
                   DXT5 = GR_FORMAT_DXT5, DXTA = GR_FORMAT_DXTA, DXTL = GR_FORMAT_DXTL, DXTN = GR_FORMAT_DXTN,
                   ABGR8888 = GR_FORMAT_ABGR8888, BGR888 = GR_FORMAT_BGR888, UV88 = GR_FORMAT_UV88;
constexpr unsigned BLEND = GR_BLT_BLEND;

// The uncompressed converters and the DXT block copies, by source format: {destination, source, flags, member}.
// No key appears twice. They are built on first use as well as at start-up, so that a blit from another
// file's static initialiser finds them whatever the order of initialisation.
void RegisterConverters() {
    // Being a local static, the array is constructed once, and later calls only pass its guard.
    // Each element's constructor adds it to the registry, so listing a row here is all that
    // registration takes. A pair without a row, such as RGB 565 to ARGB 4444, gets no record from
    // this table; many formats have rows to or from ARGB 8888, which can serve as the middle step.
    static ImgBltProcConverter s_converters[] = {
        {ARGB8888, ARGB8888, 0, Copy32},
        {ARGB8888, ARGB8888, BLEND, BlendArgb8888},
        {XRGB8888, ARGB8888, BLEND, BlendArgb8888},
        {ARGB4444, ARGB8888, BLEND, BlendArgb8888ToArgb4444},
        {ARGB1555, ARGB8888, BLEND, BlendArgb8888ToArgb1555},
        {RGB888, ARGB8888, BLEND, BlendArgb8888ToRgb888},
        {RGB565, ARGB8888, BLEND, BlendArgb8888ToRgb565},
        {RGB555, ARGB8888, BLEND, BlendArgb8888ToRgb555},
        {AL88, ARGB8888, BLEND, BlendArgb8888ToAl88},
        {AL44, ARGB8888, BLEND, BlendArgb8888ToAl44},
        {AL8, ARGB8888, BLEND, BlendArgb8888ToAl8},
        {L8, ARGB8888, BLEND, BlendArgb8888ToL8},
        {A8, ARGB8888, BLEND, BlendArgb8888ToA8},
        {P8, ARGB8888, BLEND, BlendArgb8888ToP8},
        {XRGB8888, ARGB8888, 0, Copy32}, // the word unchanged, alpha and all
        {ARGB4444, ARGB8888, 0, PackArgb4444},
        {ARGB1555, ARGB8888, 0, PackArgb1555},
        {RGB888, ARGB8888, 0, PackRgb888},
        {RGB565, ARGB8888, 0, PackRgb565},
        {RGB555, ARGB8888, 0, PackRgb555},
        {AL88, ARGB8888, 0, PackAl88},
        {AL44, ARGB8888, 0, PackAl44},
        {AL8, ARGB8888, 0, PackL8},
        {L8, ARGB8888, 0, PackL8},
        {A8, ARGB8888, 0, PackA8},
        {P8, ARGB8888, 0, PackP8},
        {VU88, ARGB8888, 0, PackVu88},
        {ABGR8888, ARGB8888, 0, SwapArgbAbgr},
        {BGR888, ARGB8888, 0, SwapArgb8888ToBgr888},

        {ARGB8888, XRGB8888, 0, ExpandXrgb8888},
        {XRGB8888, XRGB8888, 0, Copy32},
        {XRGB8888, XRGB8888, BLEND, BlendArgb8888},

        {ARGB8888, ARGB4444, 0, ExpandArgb4444},
        {ABGR8888, ARGB4444, 0, ExpandArgb4444ToAbgr},
        {ARGB4444, ARGB4444, 0, Copy16},
        {ARGB4444, ARGB4444, BLEND, BlendArgb4444},

        {ARGB8888, ARGB1555, 0, ExpandArgb1555},
        {ARGB1555, ARGB1555, 0, Copy16},
        {ARGB1555, ARGB1555, BLEND, BlendArgb1555},

        {ARGB8888, RGB888, 0, ExpandRgb888},
        {RGB888, RGB888, 0, Copy24},
        {RGB888, RGB888, BLEND, Copy24},
        {BGR888, RGB888, 0, SwapRgb888ToBgr888},

        {ARGB8888, RGB565, 0, ExpandRgb565},
        {RGB565, RGB565, 0, Copy16},
        {RGB565, RGB565, BLEND, Copy16},

        {ARGB8888, RGB555, 0, ExpandRgb555},
        {RGB555, RGB555, 0, Copy16},
        {RGB555, RGB555, BLEND, Copy16},

        {ARGB8888, R32F, 0, ExpandR32f},
        {R32F, R32F, 0, Copy32},

        {ARGB8888, AL88, 0, ExpandAl88},
        {AL88, AL88, 0, Copy16},
        {AL88, AL88, BLEND, BlendAl88},

        {ARGB8888, AL44, 0, ExpandAl44},
        {AL44, AL44, 0, Copy8},
        {AL44, AL44, BLEND, BlendAl44},

        {ARGB8888, AL8, 0, ExpandAl8},
        {AL8, AL8, 0, Copy8},
        {AL8, AL8, BLEND, BlendAl8},

        {ARGB8888, L8, 0, ExpandL8},
        {RGB565, L8, 0, DirectL8ToRgb565},
        {L8, L8, 0, Copy8},
        {L8, L8, BLEND, Copy8},

        {ARGB8888, A8, 0, ExpandA8},
        {ARGB4444, A8, 0, DirectA8ToArgb4444},
        {A8, A8, 0, Copy8},
        {A8, A8, BLEND, BlendA8},

        {ARGB8888, P8, 0, ExpandP8},
        {ABGR8888, P8, 0, ExpandP8ToAbgr},
        {RGB888, P8, 0, DirectP8ToRgb888},
        {P8, P8, 0, Copy8},
        {P8, P8, BLEND, BlendP8},

        {ARGB8888, VU88, 0, ExpandVu88},
        {VU88, VU88, 0, Copy16},
        {VU88, VU88, BLEND, Copy16},
        {UV88, VU88, 0, SwapVu88ToUv88},

        {DXT1, DXT1, 0, CopyDxt8},
        {DXT2, DXT2, 0, CopyDxt16},
        {DXT3, DXT3, 0, CopyDxt16},
        {DXT4, DXT4, 0, CopyDxt16},
        {DXT5, DXT5, 0, CopyDxt16},
        // Alpha-only and luminance-scaled blocks are copied, not blended, under the blend key.
        {DXTA, DXTA, 0, CopyDxt8},
        {DXTA, DXTA, BLEND, CopyDxt8},
        {DXTL, DXTL, 0, CopyDxt16},
        {DXTL, DXTL, BLEND, CopyDxt16},
        {DXTN, DXTN, 0, CopyDxt16},

        {ARGB8888, ABGR8888, 0, SwapArgbAbgr},
        // Without it a same-order upload swaps every pixel twice through ARGB 8888 (same bytes, twice the work).
        {ABGR8888, ABGR8888, 0, Copy32},
    };
}

// The comma expression exists for its call; the bool only gives that call a place among the static
// initialisers.
[[maybe_unused]] const bool s_registered = (RegisterConverters(), true);

} // namespace

// The table is built on the first call, which the first converter's constructor makes. Its
// construction thus ends before that of the converter array, and since statics are destroyed in
// reverse order, the table is still alive when the converters remove themselves at exit.
THashTable<ImgConverter>& IImg::BltRegistry() {
    // Records are chained through their own m_link member, so a record must stay at the same
    // address while it is registered.
    static struct Registry : THashTableDeclare<ImgConverter, &ImgConverter::m_link> {
        Registry() {
            // The slot limits are set in the constructor so that they hold before the first record
            // is added.
            SetSlotCount(8);
            SetMaxSlotCount(1024);
        }
    } s_registry;
    return s_registry;
}

// The key must not be registered already: nothing here checks for a duplicate, and a lookup could
// then return either record.
ImgConverter::ImgConverter(GrFormat destFormat, GrFormat sourceFormat, unsigned flags)
    : m_destFormat(destFormat), m_sourceFormat(sourceFormat), m_flags(flags) {
    IImg::BltRegistry().Add(this, BltHash(destFormat, sourceFormat, flags));
}

ImgConverter::~ImgConverter() {
    // Runs while m_link still exists, since members are destroyed only after the destructor's
    // body.
    IImg::BltRegistry().Remove(this);
}

// The base constructor has already put the record in the registry by the time m_proc is set, so no
// other thread may look up and run this key until construction ends.
ImgBltProcConverter::ImgBltProcConverter(GrFormat destFormat, GrFormat sourceFormat, unsigned flags, ImgBltProc proc)
    : ImgConverter(destFormat, sourceFormat, flags), m_proc(proc) {}

void ImgBltProcConverter::Convert(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse,
                                  unsigned destPitch, const uint8_t* source, const uint32_t* sourcePalette,
                                  unsigned sourcePitch, ImgDims size) const {
    // The braces fill ImgBltArgs by position, so this order must follow the order of its members.
    m_proc({dest, destPalette, destInverse, destPitch, source, sourcePalette, sourcePitch, size});
}

const ImgConverter* ImgBltFindConverter(GrFormat destFormat, GrFormat sourceFormat, unsigned flags) {
    RegisterConverters();
    return IImg::BltRegistry().FindIf(BltHash(destFormat, sourceFormat, flags), [=](const ImgConverter* record) {
        // Flags must match exactly, with no fallback from a blend to a plain copy: DXT1 to DXT1 is
        // listed with flags 0 only, so asking for it with BLEND does not find that row.
        return record->m_destFormat == destFormat && record->m_sourceFormat == sourceFormat && record->m_flags == flags;
    });
}
