// Texture data and texture handle objects, for the graphics modules that hold textures (device, materials,
// fonts, sheets, file loading). A handle object refers to one texture data object and counts as one of its
// owners; read-only data has at most one handle object, shared by every handle on it. Interactive thread only;
// reference counts are atomic.
#pragma once
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureSheet.h"

class CIGrTextureFile; // the file that a texture's texels come from
class CIGrTexture2dData;
class IGrTexture;
struct GrTextureMod;

// What 2-D and cube data share: the description the back ends read, and the operations of handles and
// callbacks. The data has no texels until a size and format are set (m_ready); a back end then sees the
// transparent placeholder, 4 x 4 DXT1.
class CIGrTextureData : public GrIdObject {
public:
    explicit CIGrTextureData(uint32_t flags);

    void AddOwner(IGrTexture* texture, bool readOnly);
    // The last owner gone may release the data.
    virtual void RemoveOwner(IGrTexture* texture);
    // A back end holds the texels, so the core's copy may go; file-backed 2-D data only.
    virtual void ReleaseBits() = 0;
    // New data with the same texels and no owner, copied now or when the queue gets there.
    virtual CIGrTexture2dData* Clone(uint32_t flags) = 0;
    // Finishes a pending file load and the queued modifications.
    virtual void Update() = 0;
    // Brings the data up to date first; without texels the placeholder's size and one level.
    virtual void GetInfo(unsigned size[2], unsigned* levels, uint32_t* flags) = 0;
    virtual GrFormat GetFormat() = 0;
    virtual unsigned GetType() const = 0;
    virtual bool IsReady() const = 0;
    // Whether the calling handle object may change the data in place.
    virtual bool Detach() = 0;
    virtual bool Save(const char16_t* path) = 0;

    uint32_t GetFlags() const { return m_flags; }
    bool IsRenderTarget() const { return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0; }
    // Levels of a size: the caller's count with GR_TEXTURE_FORCE_MIP_LEVELS (at most the full chain), else one
    // with GR_TEXTURE_NO_MIP_LEVELS, else the full chain.
    unsigned CalcLevels(ImgDims size, unsigned requested) const;

    ImgDims m_size = {0, 0};
    CIGrTextureFile* m_file = nullptr;
    uint32_t m_flags;
    GrFormat m_format = GR_FORMATS;
    unsigned m_levels = 0;
    unsigned m_ownerCount = 0;
    IGrTexture* m_readOnlyTexture = nullptr;
    uint32_t m_ready = 0;
    uint32_t m_invalidated = 0; // from an invalidation until a back end next asks for the description
    uint32_t m_valid = 1;       // 0 once the placeholder stands in for texels that could not be had
};

class CIGrTexture2dData : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(uint32_t flags);
    ~CIGrTexture2dData() override;

    void RemoveOwner(IGrTexture* texture) override;
    void ReleaseBits() override;
    CIGrTexture2dData* Clone(uint32_t flags) override;
    void Update() override;
    void GetInfo(unsigned size[2], unsigned* levels, uint32_t* flags) override;
    GrFormat GetFormat() override;
    unsigned GetType() const override { return DDI_TEXTURE_2D; }
    bool IsReady() const override { return m_ready && !m_modHead; }
    bool Detach() override;
    bool Save(const char16_t* path) override;

    // A printf format naming the fault, with the texture's name as its argument; null for a usable size.
    static const char* CheckDimsError(ImgDims size);
    // Takes the texels: the caller's level table itself when ownership is transferred and its layout holds the
    // full chain, else a copy (a transferred table is then freed). Levels from provided on are generated.
    // False when a transfer was asked and refused.
    bool SetBits(uint8_t** bits, GrFormat format, ImgDims size, unsigned provided, unsigned requested, bool transfer);
    // The transparent placeholder as texels, for a texture whose own could not be had.
    void SetPlaceholder();
    // The back ends drop their copies; a whole change supersedes changed rectangles.
    void Invalidate();
    void MarkRegionChanged(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
    // Null bits and format GR_FORMATS without texels.
    void GetLevel(unsigned level, const uint8_t** bits, GrFormat* format, ImgDims* size);
    void CopyFrom(CIGrTexture2dData* source);
    // The texels come from the file again; with force at once.
    void Reload(bool force);
    // Reloads texels that were released to a back end, when the file is still good.
    void RestoreBits();

    // The modifications, run now or from the queue; each skips data whose texels could not be had.
    void AdjustColor(float brightness, float contrast, float hue, float saturation, float value);
    void ProcessBlt(CIGrTexture2dData& source, ImgPos pos, ImgRect rect, unsigned level, unsigned bltFlags);
    void ProcessRemoveLevel(bool invalidate);
    void UnpackAlpha(unsigned half);

    uint8_t** m_bits = nullptr;
    ImgRect m_changed = {0, 0, 0, 0}; // while in the region-changed list
    GrTextureMod* m_modHead = nullptr;
    GrTextureMod* m_modTail = nullptr;
    TLink<CIGrTexture2dData> m_pendingLink; // queued modifications
    TLink<CIGrTexture2dData> m_regionLink;  // a changed rectangle waits for the next submission

    static unsigned s_textureCount;
};

class CIGrTextureCubeData : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(uint32_t flags);
    ~CIGrTextureCubeData() override;

    void ReleaseBits() override {} // a cube keeps its texels
    CIGrTexture2dData* Clone(uint32_t flags) override;
    void Update() override {}
    void GetInfo(unsigned size[2], unsigned* levels, uint32_t* flags) override;
    GrFormat GetFormat() override;
    unsigned GetType() const override { return DDI_TEXTURE_CUBE; }
    bool IsReady() const override { return m_ready != 0; }
    bool Detach() override { return false; }
    bool Save(const char16_t*) override { return false; }

    static const char* CheckDimsError(ImgDims size);
    bool SetBits(uint8_t*** faces, GrFormat format, ImgDims size, unsigned provided, unsigned requested, bool transfer);
    void SetPlaceholder();

    uint8_t*** m_bits = nullptr; // six level tables in one block

    static unsigned s_textureCubeCount;
};

// Runs when a handle object dies, before it lets go of its data (a texture sheet gives its rectangle back).
using IGrTextureReleaseProc = void (*)(IGrTexture* texture, void* arg);

class IGrTexture : public HandleObject {
public:
    IGrTexture(CIGrTextureData* data, bool readOnly);
    ~IGrTexture() override;

    CIGrTextureData* m_data;
    IGrTextureReleaseProc m_releaseProc = nullptr;
    void* m_releaseArg = nullptr;
};

// Null for a null handle.
IGrTexture* IGrTextureResolve(HGrTexture texture);
IGrTexture* IGrTextureNew(CIGrTextureData* data, bool readOnly);
// The handle object with one reference for the caller and no handle.
IGrTexture* IGrTextureCreate(uint8_t** bits, GrFormat format, ImgDims size, unsigned levels, uint32_t flags);
void IGrTextureSetReleaseCallback(IGrTexture* texture, IGrTextureReleaseProc proc, void* arg);
// Every write goes through here first: shared data is cloned for the writer.
void IGrTextureMakeExclusive(IGrTexture* texture);
unsigned IGrTextureGetType(IGrTexture* texture);
void IGrTextureUpdate(IGrTexture* texture);
uint32_t IGrTextureGetId(IGrTexture* texture);
bool IGrTextureIsReady(IGrTexture* texture);
// A texture made with a handle of the kind it is.
HGrTexture IGrTextureMakeHandle(IGrTexture* texture);

// The n-th format a back end may use for a texture of this format (n = 0 is the format itself); GR_FORMATS
// past the last.
GrFormat GrTextureFormatFallback(GrFormat format, unsigned n);
// With the sides' full chain above what a blit handles, logs and answers true: such a texture is refused.
bool IGrTextureIsTooLarge(ImgDims size);

// The modification queue. Without force it stops when the frame's budget is spent or a record waits for
// another texture; with force it runs everything it can.
void IGrTextureProcessModifications(CIGrTexture2dData* data, bool force);
// Records that nobody can observe once the data's last owner is gone are dropped from its tail.
void IGrTextureDiscardUnobserved(CIGrTexture2dData* data);
void IGrTextureFreeModifications(CIGrTexture2dData* data);
// Queues a copy of source into target.
void IGrTextureQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source);

// The eight 0xFF bytes of a DXT1 block in three-colour mode with every index on the transparent entry.
extern const uint8_t g_grTexturePlaceholder[8];

// Where a file-backed texture's texels come from: its file, by name, until the file's contents are decoded. Each kind
// of texture (2-D, cube) keeps its records in a cache by name and key and polls the pending ones at the end of frames.
class CIGrTextureFile {
public:
    CIGrTextureFile(const char16_t* name, uint32_t key, CIGrTextureData* data, bool cube);
    virtual ~CIGrTextureFile();
    CIGrTextureFile(const CIGrTextureFile&) = delete;
    CIGrTextureFile& operator=(const CIGrTextureFile&) = delete;

    char16_t* m_name;
    uint32_t m_key; // 0 with GR_TEXTURE_NO_MIP_LEVELS, else 1
    uint32_t m_lastPoll;
    CIGrTextureData* m_data;
    HFile m_file = nullptr; // while a read is under way
    bool m_cube;
    THashLink<CIGrTextureFile> m_cacheLink;
    TLink<CIGrTextureFile> m_pendingLink;
};

// Texture file loading. Finish reads and decodes the file at once (waiting for its contents) and answers whether
// the data is ready; Reload makes the file pending again, with force read at once; Detach takes the data out of
// the cache by name; Poll is the 2-D half of the end-of-frame polling (GrTextureCubeUpdateFrame the cube one).
bool IGrTextureFileFinish(CIGrTextureFile* file);
void IGrTextureFileReload(CIGrTextureFile* file, bool force);
void IGrTextureFileDetach(CIGrTextureData* data);
void IGrTextureFileDestroy(CIGrTextureFile* file);
void IGrTextureFilePoll();
#ifdef VANDREL_TEST_HOOKS
// Texture files whose reads are under way (a missing archive file is not read): a picture taken before they end
// lacks their art.
unsigned IGrTextureFileReadsForTest();
#endif

// A texture sheet: a binary tree over the sheet's rectangle whose used leaves are the rectangles handed out. A node
// is a leaf or has two children; two unused sibling leaves never outlive a release, as they merge into their parent.
class CIGrRectangleSheet : public HandleObject {
public:
    struct Node {
        static constexpr uint32_t GUARD_VALUE = 0xC4EE1C4E;
        uint32_t guardValue;
        Node* parent;
        uint32_t used;
        Node* child[2];
        uint32_t x0, y0, x1, y1; // x1 and y1 exclusive
        // The widest and the highest unused leaf below (or this leaf's size, 0 when used): a request wider or
        // higher than these cannot fit here, so the search skips the subtree.
        uint32_t roomW, roomH;
    };
    // One rectangle handed out; its sheet is null once the sheet is gone.
    struct Rect {
        TLink<Rect> link;
        Node* leaf;
        CIGrRectangleSheet* sheet;
    };

    CIGrRectangleSheet(ImgDims size, GrFormat format, uint32_t flags);
    ~CIGrRectangleSheet() override;

    // The leaf that takes w x h, or null; a probe marks nothing used but may split leaves (SheetFree merges them).
    Node* SheetInsert(uint32_t w, uint32_t h, Node* node, bool probe);
    void SheetFree(Node* node);
    void EnsureTexture();
    // The rectangle as a new handle object with one reference, filled from the caller's image when texels is given.
    IGrTexture* AllocRect(ImgDims size, const uint8_t* const* texels, GrFormat format, ImgDims imageSize,
                          unsigned levels, ImgRect* rect);
    bool HasRoom(ImgDims size);

    TListDeclare<Rect, &Rect::link> m_allocated;
    uint32_t m_flags;
    GrFormat m_format;
    uint32_t m_totalTexels;
    uint32_t m_freeTexels;
    Node* m_root;
    CBlockAlloc m_nodeAlloc;
    TArray<Rect*> m_freeRects;
    IGrTexture* m_texture = nullptr; // the whole sheet; one reference

private:
    Node* NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    static void UpdateRoom(Node* node);
    void BltData(const Node* leaf, const uint8_t* const* texels, GrFormat format, ImgDims imageSize, unsigned levels);
};

// A sheet with one reference for the caller and no handle; Destroy drops that reference (null is allowed).
CIGrRectangleSheet* IGrTextureSheetCreate(ImgDims size, GrFormat format, uint32_t flags);
void IGrTextureSheetDestroy(CIGrRectangleSheet* sheet);
IGrTexture* IGrTextureSheetAllocRect(CIGrRectangleSheet* sheet, ImgDims size, const uint8_t* const* texels,
                                     GrFormat format, ImgDims imageSize, unsigned levels, ImgRect* rect);
