// Material files for tests, written chunk by chunk: GRMT, GRSN and DX9S in the layout the loader reads, and any
// other chunk as raw bytes. Offsets inside chunks are self-relative, as the format has them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using AmatBytes = std::vector<uint8_t>;

// A chunk body under construction; positions count from the chunk start (tag and size included).
class AmatChunk {
public:
    // The size word is a placeholder that Finish fills in. The body therefore starts at position
    // 8.
    explicit AmatChunk(uint32_t tag) {
        Put32(tag);
        Put32(0);
    }
    unsigned Pos() const { return (unsigned)m_bytes.size(); }
    // Returns where the word went, so a caller can write 0 now and patch it later through Here or
    // Set32. Bytes are copied in the machine's own order, which matches the low-byte-first Put16
    // on a little-endian machine.
    unsigned Put32(uint32_t value) {
        unsigned at = Pos();
        m_bytes.resize(at + 4);
        memcpy(&m_bytes[at], &value, 4);
        return at;
    }
    void Put16(uint16_t value) {
        m_bytes.push_back((uint8_t)value);
        m_bytes.push_back((uint8_t)(value >> 8));
    }
    void Put8(uint8_t value) { m_bytes.push_back(value); }
    // The extra byte is the terminating zero. Nothing pads the name, so words that follow may be
    // unaligned, which the memcpy calls cope with.
    void PutName(const std::string& name) {
        m_bytes.insert(m_bytes.end(), name.c_str(), name.c_str() + name.size() + 1);
    }
    // The offset field at field now names the current position.
    void Here(unsigned field) { Set32(field, Pos() - field); }
    // Overwrites and never grows the chunk: all four bytes at this position must have been put
    // already.
    void Set32(unsigned at, uint32_t value) { memcpy(&m_bytes[at], &value, 4); }
    AmatBytes Finish() {
        // The size leaves out the tag and the size word themselves. A GRMT chunk of 32 bytes, for
        // example, stores 24.
        Set32(4, Pos() - 8);
        return m_bytes;
    }

private:
    AmatBytes m_bytes;
};

struct AmatGrmt {
    uint8_t texArrayRange = 1;
    uint8_t textureCount = 0;
    uint8_t texTransformRange = 0;
    uint8_t sortCode = 1; // sort order 2
    uint16_t flags = 0;
    uint16_t types = 0;
    uint32_t layerMask[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
};

// One layer of a GRSN chunk. In the file its fields are not adjacent, as AmatGrsnChunk spreads
// them over five tables.
struct AmatLayer {
    uint32_t code = 0; // operation code of the file
    int32_t texArray = 0;
    uint32_t transform = 0xFFFFFFFF;
    uint32_t flags = 0; // the file's own bit numbering
    int32_t texLayer = 0;
};

struct AmatPass {
    // Both masks are zero by default, so no values follow them.
    std::vector<uint32_t> renderStates = {0, 0}; // two masks, then values
    std::vector<uint32_t> samplers;              // sampler-state block indices
    uint32_t pixelShader = 0;
    uint32_t vertexShader = 0xFFFFFFFF;
    std::vector<uint32_t> stages;
    // Has no count of its own in the file; the stage count serves both lists, so keep the two the
    // same length.
    std::vector<uint32_t> transforms; // one per stage
    uint32_t flags = 0;
    uint32_t cull = 0;
    // Written as it stands, so a test can produce a pass with another tag. The technique's tag
    // works the same way.
    uint32_t tag = 0x53534150; // "PASS"
};

struct AmatTechnique {
    std::string name = "high";
    uint16_t pixelVersion = 0x0200;
    uint16_t vertexVersion = 0x0200;
    std::vector<AmatPass> passes = {AmatPass{}};
    uint32_t tag = 0x48434554; // "TECH"
};

struct AmatShader {
    std::vector<uint32_t> tokens = {0xFFFF0200, 0x0000FFFF};
    // Four registers from register 10, for example, give 4 << 16 | 10 = 0x0004000A.
    std::vector<std::pair<uint32_t, std::string>> constants; // descriptor (count << 16 | register), name
};

// By default this is one shader and one technique with a single pass, and no sampler states.
struct AmatDx9s {
    std::vector<std::vector<uint32_t>> samplerStates; // each a mask, then values
    std::vector<AmatShader> shaders = {AmatShader{}};
    std::vector<AmatTechnique> techniques = {AmatTechnique{}};
};

inline AmatBytes AmatGrmtChunk(const AmatGrmt& grmt) {
    AmatChunk chunk(0x544D5247);
    chunk.Put8(grmt.texArrayRange);
    chunk.Put8(grmt.textureCount);
    chunk.Put8(grmt.texTransformRange);
    chunk.Put8(grmt.sortCode);
    chunk.Put16(grmt.flags);
    chunk.Put16(grmt.types);
    for (uint32_t mask : grmt.layerMask)
        chunk.Put32(mask);
    return chunk.Finish();
}

// Writes the count, five offset fields, then five tables with one word per layer. With two layers,
// field 0 sits at 12 and its table at 32, so it stores 20; field 1 at 16 points to 40 and stores
// 24. Without layers all five point to the end of the chunk.
inline AmatBytes AmatGrsnChunk(const std::vector<AmatLayer>& layers) {
    AmatChunk chunk(0x4E535247);
    chunk.Put32((uint32_t)layers.size());
    unsigned tables[5];
    for (unsigned& table : tables)
        table = chunk.Put32(0);
    for (unsigned t = 0; t < 5; ++t) {
        chunk.Here(tables[t]);
        for (const AmatLayer& layer : layers) {
            // The order here decides which table a field lands in, and must match the order of the
            // offset fields.
            const uint32_t values[5] = {layer.code, (uint32_t)layer.texArray, layer.transform, layer.flags,
                                        (uint32_t)layer.texLayer};
            chunk.Put32(values[t]);
        }
    }
    return chunk.Finish();
}

// Puts the words and points the offset field at them.
inline void AmatPutArray(AmatChunk& chunk, unsigned field, const std::vector<uint32_t>& words) {
    // Must come before the words, since it records the current position. An empty list still gets
    // an offset, to whatever comes next; just the separate count tells that it is empty.
    chunk.Here(field);
    for (uint32_t word : words)
        chunk.Put32(word);
}

// Writes three pairs of count and offset, then the sampler, shader and technique sections. Every
// section starts with a table of offsets, and each entry is patched when its block is reached.
// Offsets are relative to their own field, so a block never needs to know where it sits in the
// chunk.
inline AmatBytes AmatDx9sChunk(const AmatDx9s& dx9s) {
    AmatChunk chunk(0x53395844);
    chunk.Put32((uint32_t)dx9s.samplerStates.size());
    unsigned samplerTable = chunk.Put32(0);
    chunk.Put32((uint32_t)dx9s.shaders.size());
    unsigned shaderTable = chunk.Put32(0);
    chunk.Put32((uint32_t)dx9s.techniques.size());
    unsigned techniqueTable = chunk.Put32(0);

    // Points the field at a new table of count zero words and returns their positions. The whole
    // table is reserved before any block is appended, which keeps its entries adjacent.
    auto table = [&chunk](unsigned field, size_t count) {
        chunk.Here(field);
        std::vector<unsigned> entries;
        for (size_t i = 0; i < count; ++i)
            entries.push_back(chunk.Put32(0));
        return entries;
    };
    std::vector<unsigned> entries = table(samplerTable, dx9s.samplerStates.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        chunk.Here(entries[i]);
        // Each sampler block carries its own index ahead of the word count and the offset.
        chunk.Put32((uint32_t)i);
        chunk.Put32((uint32_t)dx9s.samplerStates[i].size());
        // The offset field is put while the arguments are evaluated, so it exists before
        // AmatPutArray points it at the words behind it.
        AmatPutArray(chunk, chunk.Put32(0), dx9s.samplerStates[i]);
    }
    entries = table(shaderTable, dx9s.shaders.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const AmatShader& shader = dx9s.shaders[i];
        chunk.Here(entries[i]);
        unsigned start = chunk.Put32(0x44414853); // "SHAD"
        unsigned size = chunk.Put32(0);
        chunk.Put32((uint32_t)shader.tokens.size());
        unsigned tokens = chunk.Put32(0);
        chunk.Put32((uint32_t)shader.constants.size());
        unsigned descriptors = chunk.Put32(0);
        unsigned names = chunk.Put32(0);
        AmatPutArray(chunk, tokens, shader.tokens);
        // The pairs are split into two parallel lists, descriptors and names. Entry c of one
        // belongs to entry c of the other, and one count covers both.
        std::vector<uint32_t> words;
        for (const auto& constant : shader.constants)
            words.push_back(constant.first);
        AmatPutArray(chunk, descriptors, words);
        std::vector<unsigned> nameEntries = table(names, shader.constants.size());
        for (size_t c = 0; c < nameEntries.size(); ++c) {
            chunk.Here(nameEntries[c]);
            chunk.PutName(shader.constants[c].second);
        }
        // Set once the names are in, so that the size covers them. The default shader has seven
        // header words and two tokens, 36 bytes, and stores 28.
        chunk.Set32(size, chunk.Pos() - start - 8);
    }
    entries = table(techniqueTable, dx9s.techniques.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const AmatTechnique& technique = dx9s.techniques[i];
        chunk.Here(entries[i]);
        unsigned start = chunk.Put32(technique.tag);
        unsigned size = chunk.Put32(0);
        // Filled in after the fixed part of the technique. The name then starts 28 bytes into the
        // block and this field is 8 bytes in, so it stores 20.
        unsigned name = chunk.Put32(0);
        chunk.Put32(0);
        chunk.Put32((uint32_t)technique.passes.size());
        unsigned passTable = chunk.Put32(0);
        chunk.Put16(technique.pixelVersion);
        chunk.Put16(technique.vertexVersion);
        chunk.Here(name);
        chunk.PutName(technique.name);
        // Taken after the name, whose length moves the table: "high" with its zero takes 5 bytes
        // and puts it 33 bytes into the technique.
        std::vector<unsigned> passEntries = table(passTable, technique.passes.size());
        for (size_t p = 0; p < passEntries.size(); ++p) {
            const AmatPass& pass = technique.passes[p];
            chunk.Here(passEntries[p]);
            unsigned passStart = chunk.Put32(pass.tag);
            unsigned passSize = chunk.Put32(0);
            chunk.Put32((uint32_t)pass.renderStates.size());
            unsigned states = chunk.Put32(0);
            chunk.Put32((uint32_t)pass.samplers.size());
            unsigned samplers = chunk.Put32(0);
            chunk.Put32(pass.pixelShader);
            chunk.Put32(pass.vertexShader);
            // The single count for stages and transforms; two offsets follow it.
            chunk.Put32((uint32_t)pass.stages.size());
            unsigned stages = chunk.Put32(0);
            unsigned transforms = chunk.Put32(0);
            chunk.Put32(pass.flags);
            chunk.Put32(pass.cull);
            AmatPutArray(chunk, states, pass.renderStates);
            AmatPutArray(chunk, samplers, pass.samplers);
            AmatPutArray(chunk, stages, pass.stages);
            AmatPutArray(chunk, transforms, pass.transforms);
            // Thirteen header words and the default two render-state words make 60 bytes, stored
            // as 52.
            chunk.Set32(passSize, chunk.Pos() - passStart - 8);
        }
        // Has to wait for the last pass, because the passes lie inside the technique and count
        // towards its size.
        chunk.Set32(size, chunk.Pos() - start - 8);
    }
    return chunk.Finish();
}

// A whole file: the header, then the chunks in the order given.
class AmatBuilder {
public:
    AmatBuilder& Version(uint32_t version) {
        m_version = version;
        return *this;
    }
    AmatBuilder& Grmt(const AmatGrmt& grmt) { return Chunk(AmatGrmtChunk(grmt)); }
    AmatBuilder& Grsn(const std::vector<AmatLayer>& layers) { return Chunk(AmatGrsnChunk(layers)); }
    AmatBuilder& Dx9s(const AmatDx9s& dx9s) { return Chunk(AmatDx9sChunk(dx9s)); }
    // Takes a finished chunk with its tag and size included and appends it unchanged, so the order
    // of calls is the order in the file.
    AmatBuilder& Chunk(const AmatBytes& chunk) {
        m_chunks.insert(m_chunks.end(), chunk.begin(), chunk.end());
        return *this;
    }
    // Unlike Chunk, this takes the bare body and adds the tag and size around it: 3 bytes of body
    // become an 11-byte chunk that stores 3.
    AmatBuilder& Raw(uint32_t tag, const AmatBytes& body) {
        AmatChunk chunk(tag);
        for (uint8_t byte : body)
            chunk.Put8(byte);
        return Chunk(chunk.Finish());
    }
    // Leaves the builder as it was, so more chunks can be added and the bytes taken again. With no
    // chunks the result is the 8-byte header alone.
    AmatBytes Bytes() const {
        AmatBytes bytes = {'A', 'M', 'A', 'T', 0, 0, 0, 0};
        // Replaces the four zeros behind the letters, so Version may be called at any point before
        // this.
        memcpy(&bytes[4], &m_version, 4);
        bytes.insert(bytes.end(), m_chunks.begin(), m_chunks.end());
        return bytes;
    }

private:
    uint32_t m_version = 4;
    AmatBytes m_chunks;
};
