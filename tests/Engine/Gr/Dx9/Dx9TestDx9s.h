// DX9S chunks as material files carry them: sampler-state blocks, programs and techniques of passes, every offset
// relative to its own field.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// In the chunk a block is its layer, the number of state words and an offset to them. That number
// includes the mask, so a mask with two set bits and its two values count as 3.
struct Dx9sTestSampler {
    uint32_t layer;
    std::vector<uint32_t> states; // mask, then one value per set bit; empty: none
};

// Each list becomes a count and an offset in the pass record; the offset stays 0 when the list is
// empty, which is what the defaults give.
struct Dx9sTestPass {
    std::vector<uint32_t> renderStates; // two masks, then values; empty: none
    std::vector<uint32_t> samplers;     // block indices
    uint32_t pixel = 0;
    uint32_t vertex = 0xFFFFFFFF;
    std::vector<uint32_t> stageWords;
    // Must be as long as stageWords: only the length of that list is written, and without stage
    // words this one is left out.
    std::vector<uint32_t> references; // one per stage word
    uint32_t flags = 0;
    uint32_t culling = 0;
};

struct Dx9sTestTechnique {
    std::string name;
    uint16_t pixelVersion = 0x0101;
    uint16_t vertexVersion = 0x0101;
    std::vector<Dx9sTestPass> passes;
};

// Builds the chunk front to back. Positions are passed around as indices into bytes, not as
// pointers, since growing the vector may move its storage.
class Dx9sTestWriter {
public:
    size_t Word(uint32_t value) {
        size_t at = bytes.size();
        bytes.resize(at + 4);
        memcpy(&bytes[at], &value, 4);
        return at;
    }
    size_t Words(const std::vector<uint32_t>& values) {
        size_t at = bytes.size();
        for (uint32_t value : values)
            Word(value);
        return at;
    }
    // The offset counts from the field itself: a field at 12 with its target at 32 receives 20.
    // The field must have been written already, as this only overwrites it.
    void Link(size_t field, size_t target) {
        uint32_t value = (uint32_t)(target - field);
        memcpy(&bytes[field], &value, 4);
    }
    void Set(size_t field, uint32_t value) { memcpy(&bytes[field], &value, 4); }
    void Align() {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

// Writes the header, then the sampler, program and technique tables. Each table reserves its
// entries first and patches them while the records behind it are placed, because the records vary
// in size.
inline std::vector<uint8_t> Dx9sTestChunk(const std::vector<Dx9sTestSampler>& samplers,
                                          const std::vector<std::vector<uint8_t>>& programs,
                                          const std::vector<Dx9sTestTechnique>& techniques) {
    Dx9sTestWriter w;
    w.Word(0x53395844);
    size_t size = w.Word(0);
    w.Word((uint32_t)samplers.size());
    size_t samplerTable = w.Word(0);
    w.Word((uint32_t)programs.size());
    size_t shaderTable = w.Word(0);
    w.Word((uint32_t)techniques.size());
    size_t techniqueTable = w.Word(0);

    // The header takes 32 bytes, so this offset is 20. An empty table still gets an offset, to the
    // place where its first entry would be.
    w.Link(samplerTable, w.bytes.size());
    std::vector<size_t> entries;
    for (size_t i = 0; i < samplers.size(); ++i)
        entries.push_back(w.Word(0));
    for (size_t i = 0; i < samplers.size(); ++i) {
        // The inner call appends the layer word first, and the entry then points at it.
        w.Link(entries[i], w.Word(samplers[i].layer));
        w.Word((uint32_t)samplers[i].states.size());
        size_t field = w.Word(0);
        if (!samplers[i].states.empty()) w.Link(field, w.Words(samplers[i].states));
    }

    w.Link(shaderTable, w.bytes.size());
    entries.clear();
    for (size_t i = 0; i < programs.size(); ++i)
        entries.push_back(w.Word(0));
    for (size_t i = 0; i < programs.size(); ++i) {
        w.Link(entries[i], w.bytes.size());
        w.bytes.insert(w.bytes.end(), programs[i].begin(), programs[i].end());
        w.Align();
    }

    w.Link(techniqueTable, w.bytes.size());
    entries.clear();
    for (size_t i = 0; i < techniques.size(); ++i)
        entries.push_back(w.Word(0));
    for (size_t t = 0; t < techniques.size(); ++t) {
        const Dx9sTestTechnique& technique = techniques[t];
        size_t record = w.Word(0x48434554);
        w.Link(entries[t], record);
        size_t recordSize = w.Word(0);
        size_t name = w.Word(0);
        w.Word(0);
        w.Word((uint32_t)technique.passes.size());
        size_t passTable = w.Word(0);
        // Pixel version in the low half, vertex version in the high half: the defaults give
        // 0x01010101.
        w.Word((uint32_t)technique.pixelVersion | (uint32_t)technique.vertexVersion << 16);
        w.Link(name, w.bytes.size());
        w.bytes.insert(w.bytes.end(), technique.name.begin(), technique.name.end());
        w.bytes.push_back(0);
        w.Align();
        w.Link(passTable, w.bytes.size());
        std::vector<size_t> passEntries;
        for (size_t p = 0; p < technique.passes.size(); ++p)
            passEntries.push_back(w.Word(0));
        for (size_t p = 0; p < technique.passes.size(); ++p) {
            const Dx9sTestPass& pass = technique.passes[p];
            size_t at = w.Word(0x53534150);
            w.Link(passEntries[p], at);
            size_t passSize = w.Word(0);
            w.Word((uint32_t)pass.renderStates.size());
            size_t renderField = w.Word(0);
            w.Word((uint32_t)pass.samplers.size());
            size_t samplerField = w.Word(0);
            w.Word(pass.pixel);
            w.Word(pass.vertex);
            w.Word((uint32_t)pass.stageWords.size());
            size_t stageField = w.Word(0);
            size_t referenceField = w.Word(0);
            w.Word(pass.flags);
            w.Word(pass.culling);
            if (!pass.renderStates.empty()) w.Link(renderField, w.Words(pass.renderStates));
            if (!pass.samplers.empty()) w.Link(samplerField, w.Words(pass.samplers));
            if (!pass.stageWords.empty()) {
                w.Link(stageField, w.Words(pass.stageWords));
                w.Link(referenceField, w.Words(pass.references));
            }
            // The size leaves out the tag and the size word but takes in the arrays just appended:
            // a pass without arrays is 13 words, 52 bytes, and stores 44.
            w.Set(passSize, (uint32_t)(w.bytes.size() - at - 8));
        }
        // Set after the passes, so that it spans the name, the pass table and the pass records.
        w.Set(recordSize, (uint32_t)(w.bytes.size() - record - 8));
    }
    w.Set(size, (uint32_t)(w.bytes.size() - 8));
    return w.bytes;
}
