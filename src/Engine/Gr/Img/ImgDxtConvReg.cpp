/*
 * Binds block conversions to the functions that carry them out, one table row for each exact
 * combination of destination, source and flags. Flag combinations are spelled out: blending
 * ARGB8888 over DXT1 has one row for BLEND and another for BLEND with KEEP_ALPHA. Functions such
 * as EncodeFromArgb and DecodeToArgb serve many rows, because they read the formats or flags back
 * from the converter they are given. Others, such as TranscodeDxt3FromDxt1, ignore that argument
 * and have block sizes and layouts built in, so a row for another pair of formats would make them
 * misread the blocks.
 */
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgDxt;

namespace {

// Short names keep each row on one line, and the unnamed namespace keeps them out of other
// sources. Apart from ARGB8888 and ARGB4444, the uncompressed formats here appear only as
// destinations.
constexpr GrFormat ARGB8888 = GR_FORMAT_ARGB8888, ARGB4444 = GR_FORMAT_ARGB4444, ARGB1555 = GR_FORMAT_ARGB1555,
                   RGB565 = GR_FORMAT_RGB565, L8 = GR_FORMAT_L8, A8 = GR_FORMAT_A8, DXT1 = GR_FORMAT_DXT1,
                   DXT2 = GR_FORMAT_DXT2, DXT3 = GR_FORMAT_DXT3, DXT4 = GR_FORMAT_DXT4, DXT5 = GR_FORMAT_DXT5,
                   DXTA = GR_FORMAT_DXTA, DXTL = GR_FORMAT_DXTL, DXTN = GR_FORMAT_DXTN, ABGR8888 = GR_FORMAT_ABGR8888,
                   BGR888 = GR_FORMAT_BGR888;
// Check how a function tests the flags before adding a row. EncodeFromArgb treats a nonzero flag
// on a destination other than DXT1 as a request to keep the colour half: it writes two alpha words
// and stops. A KEEP_ALPHA row for DXT3 would therefore overwrite the very alpha it was meant to
// keep. For DXT1 the same function distinguishes KEEP_RGB from KEEP_ALPHA and merges the old
// texels accordingly.
constexpr unsigned BLEND = GR_BLT_BLEND, KEEP_ALPHA = GR_BLT_PRESERVE_DEST_ALPHA, KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB;

} // namespace

// The converters that read or write blocks, by source format: {destination, source, flags, member}. The
// same-format block copies are registered with the uncompressed converters. Nothing calls into this file, so
// the build names the table for the linker to keep it.
CDxtConverter g_imgDxtConverters[] = {
    {DXT1, ARGB8888, 0, EncodeFromArgb},
    {DXT1, ARGB8888, KEEP_ALPHA, EncodeFromArgb},
    {DXT1, ARGB8888, KEEP_RGB, EncodeFromArgb},
    {DXT2, ARGB8888, 0, EncodeFromArgb},
    {DXT3, ARGB8888, 0, EncodeFromArgb},
    {DXT3, ARGB8888, KEEP_RGB, EncodeFromArgb},
    {DXT4, ARGB8888, 0, EncodeFromArgb},
    {DXT5, ARGB8888, 0, EncodeFromArgb},
    {DXT5, ARGB8888, KEEP_RGB, EncodeFromArgb},
    {DXTA, ARGB8888, 0, EncodeFromArgb},
    {DXTL, ARGB8888, 0, EncodeFromArgb},
    {DXTN, ARGB8888, 0, EncodeFromArgb},
    {DXT1, ARGB8888, BLEND, BlendArgbOverDxt},
    {DXT1, ARGB8888, BLEND | KEEP_ALPHA, BlendArgbOverDxt},
    {DXT2, ARGB8888, BLEND, BlendArgbOverDxt},
    {DXT2, ARGB8888, BLEND | KEEP_ALPHA, BlendArgbOverDxt},
    {DXT3, ARGB8888, BLEND, BlendArgbOverDxt},
    {DXT3, ARGB8888, BLEND | KEEP_ALPHA, BlendArgbOverDxt},
    {DXT4, ARGB8888, BLEND, BlendArgbOverDxt},
    {DXT4, ARGB8888, BLEND | KEEP_ALPHA, BlendArgbOverDxt},
    {DXT5, ARGB8888, BLEND, BlendArgbOverDxt},
    {DXT5, ARGB8888, BLEND | KEEP_ALPHA, BlendArgbOverDxt},
    {DXTA, ARGB8888, BLEND, BlendArgbOverDxt},
    {DXTA, ARGB8888, BLEND | KEEP_ALPHA, BlendArgbOverDxt},
    {DXTL, ARGB8888, BLEND, BlendArgbOverDxt},
    {DXTL, ARGB8888, BLEND | KEEP_ALPHA, BlendArgbOverDxt},

    {DXT5, ARGB4444, 0, EncodeDxt5FromArgb4444},
    {DXT5, ARGB4444, BLEND, BlendArgbOverDxt},

    {ARGB8888, DXT1, 0, DecodeToArgb},
    {ABGR8888, DXT1, 0, DecodeToAbgr},
    {BGR888, DXT1, 0, DecodeToBgr888},
    {ARGB1555, DXT1, 0, DirectDxt1ToArgb1555},
    {RGB565, DXT1, 0, DirectDxt1ToRgb565},
    {L8, DXT1, 0, DirectDxt1ToL8},
    {A8, DXT1, 0, DirectDxt1ToA8},
    {DXT1, DXT1, BLEND, BlendDxt1OverDxt1},
    {DXT1, DXT1, BLEND | KEEP_ALPHA, BlendDxt1OverDxt1},
    {DXT1, DXT1, KEEP_RGB, TranscodeDxt1KeepRgb},
    {DXT3, DXT1, 0, TranscodeDxt3FromDxt1},
    {DXT5, DXT1, 0, TranscodeDxt5FromDxt1},

    {ARGB8888, DXT2, 0, DecodeToArgb},
    {ABGR8888, DXT2, 0, DecodeToAbgr},
    {BGR888, DXT2, 0, DecodeToBgr888},
    {ARGB4444, DXT2, 0, DirectToArgb4444},
    {DXT1, DXT2, BLEND, BlendOverDxt1},
    {DXT3, DXT2, BLEND, BlendDxt2OverDxt3},
    {DXT3, DXT2, BLEND | KEEP_ALPHA, BlendDxt2OverDxt3},
    {DXT2, DXT2, BLEND, BlendEqual},
    {DXT2, DXT2, BLEND | KEEP_ALPHA, BlendEqual},

    {ARGB8888, DXT3, 0, DecodeToArgb},
    {ABGR8888, DXT3, 0, DecodeToAbgr},
    {ARGB4444, DXT3, 0, DirectToArgb4444},
    {DXT1, DXT3, 0, TranscodeDxt1FromDxt3},
    {DXT3, DXT3, KEEP_RGB, TranscodeAlphaHalf},
    {DXT1, DXT3, BLEND, BlendOverDxt1},
    {DXT3, DXT3, BLEND, BlendEqual},
    {DXT3, DXT3, BLEND | KEEP_ALPHA, BlendEqual},

    {ARGB8888, DXT4, 0, DecodeToArgb},
    {ABGR8888, DXT4, 0, DecodeToAbgr},
    {ARGB4444, DXT4, 0, DirectToArgb4444},
    {DXT4, DXT4, BLEND, BlendEqual},
    {DXT4, DXT4, BLEND | KEEP_ALPHA, BlendEqual},

    {ARGB8888, DXT5, 0, DecodeToArgb},
    {ABGR8888, DXT5, 0, DecodeToAbgr},
    {ARGB4444, DXT5, 0, DirectToArgb4444},
    {DXT1, DXT5, BLEND | KEEP_ALPHA, BlendDxt5OverDxt1KeepAlpha},
    {DXT3, DXT5, 0, TranscodeDxt3FromDxt5},
    {DXT5, DXT5, KEEP_RGB, TranscodeAlphaHalf},
    {DXT5, DXT5, BLEND, BlendEqual},
    {DXT5, DXT5, BLEND | KEEP_ALPHA, BlendEqual},
    {DXT5, DXT5, BLEND | KEEP_RGB, BlendEqual},

    {ARGB8888, DXTA, 0, DecodeToArgb},
    {ABGR8888, DXTA, 0, DecodeToArgb}, // white with alpha reads the same in both orders
    {ARGB4444, DXTA, 0, DirectToArgb4444},
    {DXT3, DXTA, KEEP_RGB, TranscodeDxt3KeepRgbFromDxta},
    {DXT5, DXTA, 0, TranscodeDxt5FromDxta},
    {DXT5, DXTA, KEEP_RGB, TranscodeDxt5KeepRgbFromDxta},

    {ARGB8888, DXTL, 0, DecodeToArgb},
    {ABGR8888, DXTL, 0, DecodeToAbgr},
    {RGB565, DXTL, 0, DirectDxtlToRgb565},
    {DXT1, DXTL, 0, TranscodeDxt1FromDxtl},

    {ARGB8888, DXTN, 0, DecodeToArgb},
    {ABGR8888, DXTN, 0, DecodeToAbgr},
};
