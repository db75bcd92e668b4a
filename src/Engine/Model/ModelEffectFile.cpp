// The material effects file ("AMET"): for each effect key, the layers it adds to layered materials, with its
// textures and colours. The body is used in place through self-relative offsets; every offset and count the model
// code follows is checked once at load, so a damaged file loads no effects, with one log line.
#include <cstdlib>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"

using namespace IModelMaterial;

namespace {

// Supplies materials with extra texture layers, replacement binary materials and shader constants
// looked up by an effect key. ModelEffectsLoad fills up to two tables, for the archive and the art
// root; each file is read, checked, converted in place and checked again before its textures load.
// Later lookups follow offsets without testing them, so they depend on those checks. A null body
// means no effects. Entry pointers from ModelBuildBinaryEffectMaterial point into the table's
// buffer and feed the two constant functions, so they last just as long as the loaded table.
constexpr uint32_t AMET_MAGIC = 0x54454D41;
constexpr uint32_t AMET_TYPE = 1;
// Three words: the magic, the type and a word that must be below the file size.
constexpr unsigned AMET_HEADER = 12;
constexpr unsigned AMET_OPEN_FLAGS = 9;

// Body fields, from the start of the file.
enum : uint32_t {
    BODY_FLAGS = 0x0C,
    BODY_KEY_COUNT = 0x10,
    // Offset fields like this one count from their own position, not from the start of the file.
    BODY_KEYS = 0x14,
    BODY_LAYERED = 0x1C,
    BODY_MATERIAL_COUNT = 0x20,
    BODY_MATERIAL_KEYS = 0x24,
    BODY_ENTRIES = 0x28,
    BODY_NAMES = 0x30,
    BODY_TEXTURE_COUNT = 0x34,
    BODY_TEXTURES = 0x38,
    BODY_COLOR_COUNT = 0x3C,
    BODY_COLORS = 0x40,
    BODY_VALUES = 0x48,
    // The least size of a body: once it is reached, the fixed fields above can be read without a
    // test.
    BODY_END = 0x4C,
};

// Binary effect entry, 32 bytes: replacement material, textures, constants.
enum : uint32_t {
    // A file id or an offset to a path, depending on the body's flag; 0 means no replacement.
    ENTRY_MATERIAL = 0,
    ENTRY_TEXTURE_COUNT = 4,
    ENTRY_TEXTURE_TYPES = 8,
    ENTRY_TEXTURE_INDICES = 12,
    ENTRY_CONSTANT_COUNT = 16,
    ENTRY_NAMES = 20,
    ENTRY_KINDS = 24,
    ENTRY_VALUES = 28,
    ENTRY_BYTES = 32,
};
enum : uint32_t {
    ENTRY_TEXTURE_EFFECT = 1,
    ENTRY_TEXTURE_OWN = 2,
    CONSTANT_VALUE = 3,    // a named shader constant with a value of the file
    CONSTANT_ANIMATED = 4, // one of the material's own constants animates
};
constexpr unsigned VALUE_BYTES = 16;
// With this bit, textures, material keys and replacement materials are file ids; without it they
// are offsets to wide paths.
constexpr uint32_t BODY_FLAG_FILE_IDS = 0x1;

// Layered effect record: flags, layer count, then offsets to five arrays of one word per layer.
enum : uint32_t {
    RECORD_FLAGS = 0,
    RECORD_COUNT = 4,
    RECORD_OPS = 8,
    RECORD_TYPES = 12,
    RECORD_INDICES = 16,
    RECORD_TEX_FLAGS = 20,
    RECORD_TRANSFORMS = 24,
    RECORD_BYTES = 28,
};
enum : uint32_t {
    RECORD_FLAG_COLOUR = 0x1,
    RECORD_FLAG_PROJECTION = 0x2,
};
enum : uint32_t {
    LAYER_COLOR = 0,
    LAYER_TEXTURE = 1,
    LAYER_NONE = 2,
};
constexpr int32_t TRANSFORM_LOWEST = -3;
constexpr uint32_t SET_FLAG_COLOUR = 0x1000;
constexpr uint32_t SET_FLAG_PROJECTION = 0x800;

// The file's bytes with checked reads of its self-relative offsets.
struct Body {
    const uint8_t* data;
    uint64_t size;

    // Reads without a bounds test, so the caller has to know that four bytes from at lie in the
    // file.
    uint32_t Word(uint64_t at) const { return ReadLe32(data + at); }
    // Where the offset stored at `at` points, when bytes from there lie in the file; else 0 (the header is
    // never a target).
    uint64_t Target(uint64_t at, uint64_t bytes) const {
        if (at + 4 > size) return 0;
        // The sum has 64 bits and cannot wrap. A field at 0x14 that holds 0x3C points to 0x50.
        uint64_t target = at + Word(at);
        // The target is compared with size first, so the subtraction cannot go below zero. An
        // empty array may sit right at the end of the file and still count as found.
        return target >= AMET_HEADER && target <= size && bytes <= size - target ? target : 0;
    }
    // A wide path ended by 0 within the file and within a path buffer.
    bool Path(uint64_t at) const {
        for (unsigned i = 0; i < MAX_PATH && at + 2 * i + 2 <= size; ++i)
            if (!ReadLe16(data + at + 2 * i)) return true;
        return false;
    }
    // A narrow name ended by 0 within the file.
    bool Name(uint64_t at) const {
        for (; at < size; ++at)
            if (!data[at]) return true;
        return false;
    }
};

// What Check gathers for its helpers; keys and layered are resolved positions in the file.
struct Table {
    uint32_t keyCount, keys, layered, textureCount, colorCount;
};

// Checks one binary effect entry. Like the other checks, it returns null for a good one and
// otherwise the text for the log line.
const char* CheckEntry(const Body& body, uint64_t entry, bool fileIds) {
    if (!fileIds && body.Word(entry + ENTRY_MATERIAL)) {
        uint64_t path = body.Target(entry + ENTRY_MATERIAL, 2);
        if (!path || !body.Path(path)) return "replacement material out of the file";
    }
    uint64_t textures = body.Word(entry + ENTRY_TEXTURE_COUNT), constants = body.Word(entry + ENTRY_CONSTANT_COUNT);
    if (!body.Target(entry + ENTRY_TEXTURE_TYPES, 4 * textures) ||
        !body.Target(entry + ENTRY_TEXTURE_INDICES, 4 * textures))
        return "entry textures out of the file";
    uint64_t names = body.Target(entry + ENTRY_NAMES, 4 * constants);
    uint64_t kinds = body.Target(entry + ENTRY_KINDS, 4 * constants);
    uint64_t values = body.Target(entry + ENTRY_VALUES, 4 * constants);
    if (!names || !kinds || !values) return "entry constants out of the file";
    for (uint64_t c = 0; c < constants; ++c) {
        // Constants of other kinds do not index the name and value tables; an animated one has its
        // offset compared with the material's range when it is used.
        if (body.Word(kinds + 4 * c) != CONSTANT_VALUE) continue;
        uint64_t name = body.Word(names + 4 * c), value = body.Word(values + 4 * c);
        // Asking for one element more than the index proves that the table reaches the element:
        // name 2 needs 12 bytes, and its own offset is stored at byte 8 of the table.
        uint64_t table = body.Target(BODY_NAMES, 4 * (name + 1));
        uint64_t text = table ? body.Target(table + 4 * name, 1) : 0;
        if (!text || !body.Name(text) || !body.Target(BODY_VALUES, VALUE_BYTES * (value + 1)))
            return "entry constant out of the file";
    }
    return nullptr;
}

const char* CheckMaterials(const Body& body, const Table& t) {
    bool fileIds = body.Word(BODY_FLAGS) & BODY_FLAG_FILE_IDS;
    uint64_t count = body.Word(BODY_MATERIAL_COUNT);
    // There is one block per effect key, and each block has one entry per material, in the order
    // of the material keys.
    uint64_t keys = body.Target(BODY_MATERIAL_KEYS, 4 * count), blocks = body.Target(BODY_ENTRIES, 4ull * t.keyCount);
    if (!keys || !blocks) return "material table out of the file";
    for (uint64_t m = 0; !fileIds && m < count; ++m) {
        uint64_t path = body.Target(keys + 4 * m, 2);
        if (!path || !body.Path(path)) return "material key out of the file";
    }
    for (uint32_t k = 0; k < t.keyCount; ++k) {
        uint64_t block = body.Target(blocks + 4 * k, ENTRY_BYTES * count);
        if (!block) return "entries out of the file";
        for (uint64_t m = 0; m < count; ++m)
            if (const char* fault = CheckEntry(body, block + ENTRY_BYTES * m, fileIds)) return fault;
    }
    return nullptr;
}

// Checks a layered record. A position of 0 is the failure value of Target, passed straight in by
// Check.
const char* CheckRecord(const Body& body, uint64_t record, const Table& t) {
    if (!record) return "layered record out of the file";
    uint64_t count = body.Word(record + RECORD_COUNT);
    uint64_t arrays[5];
    // The five offsets stand in a row from RECORD_OPS, so the arrays are 0 operations, 1 types, 2
    // indices, 3 texture flags and 4 transforms. ModelEffectAppendLayers numbers them the same
    // way.
    for (unsigned a = 0; a < 5; ++a)
        if (!(arrays[a] = body.Target(record + RECORD_OPS + 4 * a, 4 * count))) return "layer array out of the file";
    for (uint64_t k = 0; k < count; ++k) {
        uint32_t type = body.Word(arrays[1] + 4 * k), index = body.Word(arrays[2] + 4 * k);
        if (type > LAYER_NONE) return "layer texture type";
        // A layer of type LAYER_NONE has no index to check.
        if ((type == LAYER_COLOR && index >= t.colorCount) || (type == LAYER_TEXTURE && index >= t.textureCount))
            return "layer texture index";
        if ((int32_t)body.Word(arrays[4] + 4 * k) < TRANSFORM_LOWEST) return "layer transform word";
    }
    return nullptr;
}

// Null when every part the model code reads lies in the file, else what does not.
const char* Check(const Body& body, Table* t) {
    // Has to come first, since the reads below take the fixed fields for granted.
    if (body.size < BODY_END) return "short body";
    t->keyCount = body.Word(BODY_KEY_COUNT);
    t->textureCount = body.Word(BODY_TEXTURE_COUNT);
    t->colorCount = body.Word(BODY_COLOR_COUNT);
    uint64_t keys = body.Target(BODY_KEYS, 4ull * t->keyCount);
    uint64_t layered = body.Target(BODY_LAYERED, 4ull * t->keyCount);
    uint64_t textures = body.Target(BODY_TEXTURES, 4ull * t->textureCount);
    if (!keys || !layered || !textures || !body.Target(BODY_COLORS, 4ull * t->colorCount))
        return "table out of the file";
    // FindKey searches by halving and needs rising keys. Equal neighbours pass, and the search
    // then finds the first of them.
    for (uint32_t k = 1; k < t->keyCount; ++k)
        if (body.Word(keys + 4 * k) < body.Word(keys + 4 * (k - 1))) return "keys out of order";
    for (uint32_t k = 0; k < t->keyCount; ++k)
        if (const char* fault = CheckRecord(body, body.Target(layered + 4 * k, RECORD_BYTES), *t)) return fault;
    for (uint32_t i = 0; i < t->textureCount; ++i) {
        if (body.Word(BODY_FLAGS) & BODY_FLAG_FILE_IDS) {
            uint32_t fileId = body.Word(textures + 4 * i);
            if (!fileId || fileId > FILE_ID_MAX) return "texture file id out of range";
        } else {
            uint64_t path = body.Target(textures + 4 * i, 2);
            if (!path || !body.Path(path)) return "texture path out of the file";
        }
    }
    t->keys = (uint32_t)keys;
    t->layered = (uint32_t)layered;
    return CheckMaterials(body, *t);
}

// A wide path of the file (not aligned) with '\' taken as '/'.
void CopyPath(const uint8_t* at, char16_t* path) {
    unsigned i = 0;
    for (; i + 1 < MAX_PATH && ReadLe16(at + 2 * i); ++i)
        path[i] = ReadLe16(at + 2 * i) == u'\\' ? u'/' : (char16_t)ReadLe16(at + 2 * i);
    path[i] = 0;
}

// Takes the ArtRoot variable as it stands, or else HOME with /art/ appended. Without HOME the root
// becomes /art/.
void FillArtRoot() {
    char16_t* root = s_mtl.artRoot;
    if (const char* value = getenv("ArtRoot")) {
        StrFromUtf8(root, MAX_PATH, value);
        return;
    }
    const char* home = getenv("HOME");
    unsigned chars = StrFromUtf8(root, MAX_PATH, home ? home : "");
    StrCopy(root + chars, u"/art/", MAX_PATH - chars);
}

// Loads the textures and solid colours at the file's own indices, so that layers and entries can
// index the arrays directly. The offsets have been checked, so a byte count of 0 to Target merely
// resolves them.
void LoadTextures(ModelEffectTable* table, const Body& body) {
    bool fileIds = body.Word(BODY_FLAGS) & BODY_FLAG_FILE_IDS;
    uint32_t textures = (uint32_t)body.Target(BODY_TEXTURES, 0);
    table->textures.SetCountExact(body.Word(BODY_TEXTURE_COUNT));
    for (uint32_t i = 0; i < table->textures.Count(); ++i) {
        char16_t name[MAX_PATH];
        if (fileIds) {
            FileIdToPath(body.Word(textures + 4 * i), name);
        } else {
            char16_t path[MAX_PATH];
            CopyPath(body.data + body.Target(textures + 4 * i, 0), path);
            // Needs the art root, which FillArtRoot has to write beforehand.
            PathAddFilename(name, MAX_PATH, s_mtl.artRoot, path);
        }
        table->textures[i] = GrTextureLoad(name, 0);
    }
    uint32_t colors = (uint32_t)body.Target(BODY_COLORS, 0);
    table->colors.SetCountExact(body.Word(BODY_COLOR_COUNT));
    for (uint32_t i = 0; i < table->colors.Count(); ++i) {
        uint32_t color = body.Word(colors + 4 * i);
        table->colors[i] = GrTextureCreateSolid(&color);
    }
}

// Geometry from a loose file uses the art-root table, other geometry the archive's.
const ModelEffectTable& TableOf(const ModelGeometry* geometry) {
    bool loose = geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE_FILE;
    return s_mtl.effects[loose ? MODEL_EFFECTS_ART_ROOT : MODEL_EFFECTS_ARCHIVE];
}

// The key's place among the sorted effect keys; the key count when absent.
uint32_t FindKey(const Body& body, uint32_t key) {
    uint32_t count = body.Word(BODY_KEY_COUNT);
    uint64_t keys = body.Target(BODY_KEYS, 0);
    uint32_t lo = 0, hi = count; // the first key not below the wanted one
    // With keys 3, 7, 9 a search for 7 ends at 1. A search for 8 ends at 2, finds 9 there and
    // returns the count, 3.
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        (body.Word(keys + 4 * mid) < key ? lo = mid + 1 : hi = mid);
    }
    return lo < count && body.Word(keys + 4 * lo) == key ? lo : count;
}

// Paths compare with ASCII case ignored and '\' taken as '/'.
char16_t Fold(char16_t c) {
    if (c == u'\\') return u'/';
    return c >= u'A' && c <= u'Z' ? (char16_t)(c + 32) : c;
}

// Negative when the stored path sorts first. Both strings must end in 0; Check has made sure of it
// for the stored one.
int ComparePath(const uint8_t* stored, const char16_t* key) {
    for (unsigned i = 0;; ++i) {
        char16_t a = Fold(ReadLe16(stored + 2 * i)), b = Fold(key[i]);
        if (a != b) return a < b ? -1 : 1;
        if (!a) return 0;
    }
}

// The material key's place: paths of the art-root tables, file ids of the archive's; the count when absent.
uint32_t FindMaterial(const Body& body, const char16_t* path, uint32_t fileId) {
    bool fileIds = body.Word(BODY_FLAGS) & BODY_FLAG_FILE_IDS;
    uint32_t count = body.Word(BODY_MATERIAL_COUNT);
    uint64_t keys = body.Target(BODY_MATERIAL_KEYS, 0);
    uint32_t lo = 0, hi = count;
    // The compare uses the file id or the path, depending on the body's flag, which is why callers
    // can pass null or 0 for the other. The halving relies on keys stored in this same order.
    auto order = [&](uint32_t m) {
        if (fileIds) return body.Word(keys + 4 * m) < fileId ? -1 : body.Word(keys + 4 * m) > fileId ? 1 : 0;
        return ComparePath(body.data + body.Target(keys + 4 * m, 0), path);
    };
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        (order(mid) < 0 ? lo = mid + 1 : hi = mid);
    }
    return lo < count && order(lo) == 0 ? lo : count;
}

} // namespace

// Reads a whole file into the buffer and tests its header. The bytes are appended but the header
// is read from the buffer's start, so the buffer should come in empty. On a bad header the bytes
// stay in it for the caller to free; on success data points into it.
bool AmetLoad(const char16_t* path, TArray<uint8_t>* buffer, const uint8_t** data) {
    if (!path) FATAL("filename");
    if (!buffer) FATAL("dataBuffer");
    if (!data) FATAL("data");
    *data = nullptr;
    unsigned error;
    HFile file = FileOpen(path, AMET_OPEN_FLAGS, &error);
    if (!file) return false;
    unsigned bytes;
    const void* contents = FileLock(file, &bytes);
    unsigned first = buffer->Count();
    buffer->SetCount(first + bytes);
    MemCopy(buffer->Ptr() + first, contents, bytes);
    FileUnlock(file, contents);
    HandleClose(file);
    const uint8_t* head = buffer->Ptr();
    unsigned size = buffer->Count();
    // The size test stands first, so the header words are read just when they exist.
    if (size <= AMET_HEADER || ReadLe32(head) != AMET_MAGIC || ReadLe32(head + 4) != AMET_TYPE ||
        ReadLe32(head + 8) >= size)
        return false;
    *data = head;
    return true;
}

// Maps the file's texture operations and flags to the engine's values, in place. Needs a checked
// body, as the size given here switches off the upper limit. It must run once per loaded file,
// since a second run would map values that are already mapped.
void AmetConvertLayers(uint8_t* data) {
    const Body body = {data, (uint64_t)-1};
    uint32_t keys = body.Word(BODY_KEY_COUNT);
    uint64_t layered = body.Target(BODY_LAYERED, 0);
    for (uint32_t k = 0; k < keys; ++k) {
        uint64_t record = body.Target(layered + 4 * k, 0);
        uint32_t count = body.Word(record + RECORD_COUNT);
        uint8_t* ops = data + body.Target(record + RECORD_OPS, 0);
        uint8_t* flags = data + body.Target(record + RECORD_TEX_FLAGS, 0);
        for (uint32_t i = 0; i < count; ++i) {
            WriteLe32(ops + 4 * i, ModelFileMapTextureOp(ReadLe32(ops + 4 * i)));
            WriteLe32(flags + 4 * i, ModelFileMapTextureFlags(ReadLe32(flags + 4 * i)));
        }
    }
}

void ModelEffectTableRelease(ModelEffectTable* table) {
    // Handles exist just when the body is set, so a table that was not loaded, or failed to load,
    // can be released too.
    if (table->body) {
        for (unsigned i = 0; i < table->textures.Count(); ++i)
            HandleCloseSafe(table->textures[i]);
        for (unsigned i = 0; i < table->colors.Count(); ++i)
            HandleClose(table->colors[i]);
    }
    table->textures.Free();
    table->colors.Free();
    table->body = nullptr;
    table->buffer.Free();
}

// Fills a table from a file or leaves it empty with one log line. The fault text starts as the
// header message, which therefore also covers a file that does not open.
void ModelEffectsInitialize(ModelEffectTable* table, const char16_t* path) {
    Table shape = {};
    const char* fault = "header";
    const uint8_t* data;
    if (AmetLoad(path, &table->buffer, &data)) fault = Check({data, table->buffer.Count()}, &shape);
    if (!fault) {
        // Layer arrays may overlap in a damaged file, so converting one record's operations can rewrite another's
        // texture indices: the converted file is checked again.
        AmetConvertLayers(table->buffer.Ptr());
        if (Check({table->buffer.Ptr(), table->buffer.Count()}, &shape)) fault = "layer arrays overlap";
    }
    if (fault) {
        char16_t* shown = FileDisplayName(path);
        LogMsgA(LOG_TYPE_ERROR, "ModelEffectsInitialize() failed on file '%S' (%s)", shown, fault);
        MemFree(shown);
        table->body = nullptr;
        table->buffer.Free();
        return;
    }
    // Set after both checks have passed, since a body that is not null tells the lookups the table
    // can be used.
    table->body = table->buffer.Ptr();
    FillArtRoot();
    LoadTextures(table, {table->body, table->buffer.Count()});
}

// Both tables are emptied first, so a file id of 0 or a null path leaves that table without
// effects.
void ModelEffectsLoad(uint32_t fileId, const char16_t* path) {
    for (ModelEffectTable& table : s_mtl.effects)
        ModelEffectTableRelease(&table);
    if (fileId) {
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, name);
        ModelEffectsInitialize(&s_mtl.effects[MODEL_EFFECTS_ARCHIVE], name);
    }
    if (path) ModelEffectsInitialize(&s_mtl.effects[MODEL_EFFECTS_ART_ROOT], path);
}

// Appends the key's layers behind those already in the list. Without a table or the key it returns
// false and leaves the outputs as they were.
bool IModelMaterial::ModelEffectAppendLayers(const ModelGeometry* geometry, uint32_t effectKey, unsigned texAnimCount,
                                             Layers* layers, uint32_t* setFlags, bool* effectColour) {
    const ModelEffectTable& table = TableOf(geometry);
    if (!table.body) return false;
    const Body body = {table.body, table.buffer.Count()};
    uint32_t lo = FindKey(body, effectKey);
    if (lo == body.Word(BODY_KEY_COUNT)) return false;
    uint64_t record = body.Target(body.Target(BODY_LAYERED, 0) + 4 * lo, 0);
    uint32_t flags = body.Word(record + RECORD_FLAGS);
    uint64_t arrays[5];
    for (unsigned a = 0; a < 5; ++a)
        arrays[a] = body.Target(record + RECORD_OPS + 4 * a, 0);
    uint32_t layerCount = body.Word(record + RECORD_COUNT);
    // Stops when the list is full, so layers of the record beyond the limit are dropped.
    for (uint32_t k = 0; k < layerCount && layers->count < MDLEXP_MAX_MTL_SHADERS; ++k) {
        uint32_t type = body.Word(arrays[1] + 4 * k), index = body.Word(arrays[2] + 4 * k);
        unsigned at = layers->count++;
        layers->textures[at] = type == LAYER_COLOR     ? table.colors[index]
                               : type == LAYER_TEXTURE ? table.textures[index]
                                                       : nullptr;
        layers->ops[at] = body.Word(arrays[0] + 4 * k);
        layers->flags[at] = body.Word(arrays[3] + 4 * k);
        layers->transforms[at] = (int32_t)body.Word(arrays[4] + 4 * k);
        // Projection layers use the slot just past the model's own texture animations: with 4 of
        // them, at 0 to 3, the index is 4.
        layers->indices[at] = (flags & RECORD_FLAG_PROJECTION) ? (int32_t)texAnimCount : 0;
    }
    if (flags & RECORD_FLAG_COLOUR) *setFlags |= SET_FLAG_COLOUR;
    if (flags & RECORD_FLAG_PROJECTION) *setFlags |= SET_FLAG_PROJECTION;
    *effectColour = flags & RECORD_FLAG_COLOUR;
    return true;
}

// Builds the replacement for a binary material under an effect key. When the lookup or a texture
// reference fails, the result is the built-in error material and entry is null; a material that
// fails to load is fatal.
HGrMaterial IModelMaterial::ModelBuildBinaryEffectMaterial(const ModelGeometry* geometry, const ModelBinaryMtl& mtl,
                                                           const HGrTexture* blitTexs, uint32_t creationFlags,
                                                           uint32_t effectKey, const uint8_t** entry) {
    *entry = nullptr;
    if (!BinaryFits(geometry, mtl)) return Builtin(MTL_ERROR);
    const ModelEffectTable& table = TableOf(geometry);
    const Body body = {table.body, table.buffer.Count()};
    uint32_t k = table.body ? FindKey(body, effectKey) : 0;
    if (!table.body || k == body.Word(BODY_KEY_COUNT)) {
        LogMsgA(LOG_TYPE_ERROR, "no effect found for 0x%x", effectKey);
        return Builtin(MTL_ERROR);
    }
    // The block of this key; material m lies 32 bytes times m into it, so material 3 starts at
    // byte 96.
    uint64_t block = body.Target(body.Target(BODY_ENTRIES, 0) + 4 * k, 0);
    uint32_t materials = body.Word(BODY_MATERIAL_COUNT);
    const char16_t* own = geometry->m_mtlPaths.strings[mtl.mtlPathIndex];
    char16_t name[MAX_PATH];
    if (body.Word(BODY_FLAGS) & BODY_FLAG_FILE_IDS) {
        uint32_t fileId = FileIdFromPath(own);
        uint32_t m = FindMaterial(body, nullptr, fileId);
        // The test for the count comes first, as an absent material has no entry to read.
        if (m == materials || !body.Word(block + ENTRY_BYTES * m + ENTRY_MATERIAL)) {
            LogMsgA(LOG_TYPE_PERF, "binary material 0x%x lacks effect entry for for 0x%x", fileId, effectKey);
            return Builtin(MTL_ERROR);
        }
        *entry = body.data + block + ENTRY_BYTES * m;
        FileIdToPath(ReadLe32(*entry + ENTRY_MATERIAL), name);
    } else {
        char16_t full[MAX_PATH], relative[MAX_PATH];
        const char16_t* path = ResolveName(geometry->m_name, own, full);
        // Keys are stored relative to the art root, so the model's path is made relative before
        // the search.
        if (!PathMakeRelative(relative, PATH_RELATIVE_FOLDER, s_mtl.artRoot, 0, path, MAX_PATH)) {
            LogMsgA(LOG_TYPE_PERF, "unable to create effect key for model %S", geometry->m_name);
            return Builtin(MTL_ERROR);
        }
        for (char16_t* c = relative; *c; ++c)
            *c = Fold(*c);
        const char16_t* key = relative + 2; // past "./"
        uint32_t m = FindMaterial(body, key, 0);
        uint64_t at = block + ENTRY_BYTES * m;
        // A replacement path that is empty counts as none, just like a zero offset.
        if (m == materials || !body.Word(at + ENTRY_MATERIAL) ||
            !ReadLe16(body.data + body.Target(at + ENTRY_MATERIAL, 0))) {
            LogMsgA(LOG_TYPE_PERF, "binary material '%S' lacks effect entry for 0x%x", key, effectKey);
            return Builtin(MTL_ERROR);
        }
        *entry = body.data + at;
        char16_t replacement[MAX_PATH];
        CopyPath(body.data + body.Target(at + ENTRY_MATERIAL, 0), replacement);
        PathAddFilename(name, MAX_PATH, s_mtl.artRoot, replacement);
    }
    uint64_t at = (uint64_t)(*entry - body.data);
    uint32_t count = body.Word(at + ENTRY_TEXTURE_COUNT);
    uint64_t types = body.Target(at + ENTRY_TEXTURE_TYPES, 0), indices = body.Target(at + ENTRY_TEXTURE_INDICES, 0);
    HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
    for (uint32_t t = 0; t < count; ++t) {
        uint32_t type = body.Word(types + 4 * t), index = body.Word(indices + 4 * t);
        // The count is tested inside the loop, so too large a count is refused at the first
        // texture, before anything is written to the fixed array.
        bool fits =
            count <= MDLEXP_MAX_MTL_SHADERS && ((type == ENTRY_TEXTURE_EFFECT && index < table.textures.Count()) ||
                                                (type == ENTRY_TEXTURE_OWN && index < mtl.texCount));
        // A refusal also takes the entry back, so that the constants of this entry are not applied
        // to the error material.
        if (!fits) {
            LogMsgA(LOG_TYPE_ERROR, "effect 0x%x: texture %u of type %u and index %u refused", effectKey, t, type,
                    index);
            *entry = nullptr;
            return Builtin(MTL_ERROR);
        }
        const ModelBinaryTex& reference = geometry->m_binaryTexs[mtl.texFirst + index];
        textures[t] = type == ENTRY_TEXTURE_EFFECT
                          ? table.textures[index]
                          : LayerTexture(geometry, reference.pathByte, reference.blitSlot, blitTexs);
    }
    int32_t transforms[MDLEXP_MAX_MTL_SHADERS];
    BinaryTransforms(geometry, mtl, transforms);
    HGrMaterial material = ModelLoadBinaryMaterial(nullptr, name, count, textures, mtl.uvAnimCount, transforms,
                                                   mtl.renderFlags | creationFlags);
    if (!material) FATAL("material");
    return material;
}

// Lists which of the material's constants animate. Without an effect entry that is the whole range
// from constFirst up to but not including constEnd.
void IModelMaterial::ModelEffectAnimatedConstants(const uint8_t* entry, const ModelBinaryMtl& mtl,
                                                  TArray<uint32_t>* constants) {
    if (!entry) {
        for (uint32_t c = mtl.constFirst; c < mtl.constEnd; ++c)
            constants->Add(c);
        return;
    }
    // The entry lies in a checked body, which reaches at least to its arrays.
    const Body body = {entry, (uint64_t)-1};
    uint32_t count = body.Word(ENTRY_CONSTANT_COUNT);
    uint64_t kinds = body.Target(ENTRY_KINDS, 0), values = body.Target(ENTRY_VALUES, 0);
    for (uint32_t c = 0; c < count; ++c) {
        uint32_t offset = body.Word(values + 4 * c);
        // The offset counts from the material's first constant: for a range of 10 to 14, offset 3
        // adds constant 13 and offset 4 is left out.
        if (body.Word(kinds + 4 * c) == CONSTANT_ANIMATED && offset < mtl.constEnd - mtl.constFirst)
            constants->Add(mtl.constFirst + offset);
    }
}

// Writes the effect file's fixed constants to the submodels of the graphics model. Needs the
// opaque material set; a null one is fatal.
void IModel::EffectConstantsApply(CModel* model) {
    const ModelMaterialSet* set = model->m_mtls[0];
    if (!set) FATAL("iMtls&&m_iOpaqueMtls");
    const ModelEffectTable& table = TableOf(model->m_geom);
    if (!table.body) return;
    const Body body = {table.body, table.buffer.Count()};
    uint64_t names = body.Target(BODY_NAMES, 0), values = body.Target(BODY_VALUES, 0);
    for (unsigned i = 0; i < model->m_submodelMtls.Count(); ++i) {
        const uint8_t* entry = set->entries[model->m_submodelMtls[i]];
        // Submodels whose material was not built from an effect entry are skipped.
        if (!entry) continue;
        // The entry came from the table of this same geometry, so the difference is its position
        // in this body.
        auto at = (uint64_t)(entry - body.data);
        uint32_t count = body.Word(at + ENTRY_CONSTANT_COUNT);
        uint64_t nameIndices = body.Target(at + ENTRY_NAMES, 0), kinds = body.Target(at + ENTRY_KINDS, 0),
                 numbers = body.Target(at + ENTRY_VALUES, 0);
        for (uint32_t c = 0; c < count; ++c) {
            if (body.Word(kinds + 4 * c) != CONSTANT_VALUE) continue;
            // Two steps lead to the text: the entry's name index picks a field in the names table,
            // and that field holds the offset of the name.
            auto name = (const char*)body.data + body.Target(names + 4 * body.Word(nameIndices + 4 * c), 0);
            // The shader register is looked up by name. Values take 16 bytes each, so number 2 is
            // read from byte 32 of the values.
            GrModelSetSubmodelConstant(model->m_grModel, i, GrMaterialConstantRegister(name),
                                       body.data + values + VALUE_BYTES * body.Word(numbers + 4 * c));
        }
    }
}
