/*
 * Times our compressor and decompressor against zlib and libdeflate, both at level 6, on a
 * generated corpus of about 4 MB. Each file of the corpus is packed as a stream of its own, and
 * the streams' positions are kept so that the decoders can find them. Before timing, our streams
 * and zlib's are decoded and compared with the corpus, and a failure ends the process. The timed
 * decoders read these same streams, so packing has to come first. The corpus, packed data, output
 * buffer and library states are static and shared between the benchmarks.
 */
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Compress/Cmp.h"
#include "Bench.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Text with a Zipf-like word distribution, as in string tables and scripts.
void AddText(Bytes* out, size_t bytes, std::mt19937* random) {
    static const char* const kSyllables[] = {"ka", "ren", "dol", "mi", "sa", "tor", "vel", "an",  "is",  "qu",
                                             "el", "or",  "th",  "ne", "ra", "gul", "bo",  "lin", "ash", "e"};
    // The vocabulary is drawn anew for each text file: 400 words of one to three syllables,
    // repeats possible.
    std::vector<std::string> words;
    for (int i = 0; i < 400; ++i) {
        std::string word;
        for (unsigned n = 1 + (*random)() % 3; n--;)
            word += kSyllables[(*random)() % std::size(kSyllables)];
        words.push_back(word);
    }
    // The target is relative to what the buffer already holds, since files are appended one after
    // another.
    size_t end = out->size() + bytes;
    while (out->size() < end) {
        double u = std::uniform_real_distribution<double>(0, 1)(*random);
        // Cubing u favours low indexes: u = 0.5 gives 0.125 * 400 = word 50, so half of the draws
        // fall on the first eighth of the list.
        const std::string& word = words[(size_t)(std::pow(u, 3.0) * (double)words.size())];
        out->insert(out->end(), word.begin(), word.end());
        // Of 16 equally likely values one gives a newline, one a comma and the other 14 a space.
        unsigned r = (*random)() % 16;
        out->push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    // Cuts off what the last word ran over, so that the file has exactly the size asked for.
    out->resize(end);
}

// Vertex records: positions on a smooth surface, unit normals, 16-bit texture coordinates.
void AddVertices(Bytes* out, size_t bytes, std::mt19937* random) {
    size_t end = out->size() + bytes;
    // Vertices fill a grid row by row, 64 to a row: i = 130 is column 2 of row 2. A record takes
    // 28 bytes, six floats and two 16-bit values.
    for (unsigned i = 0; out->size() < end; ++i) {
        float x = (float)(i % 64), z = (float)(i / 64);
        // The height is a sine wave along x plus random steps of 0, 0.25, 0.5 or 0.75, so the
        // records repeat in form but not exactly.
        float fields[6] = {x, std::sin(x * 0.1f) * 4 + (float)((*random)() % 4) * 0.25f, z, 0.0f, 1.0f, 0.0f};
        for (float field : fields) {
            uint32_t bits;
            std::memcpy(&bits, &field, 4);
            // Shifting writes the low byte first whatever the host's byte order, which keeps the
            // corpus the same everywhere.
            for (int k = 0; k < 4; ++k)
                out->push_back((unsigned char)(bits >> (8 * k)));
        }
        // The first coordinate reaches 63 * 1024 = 64512 and fits; the second wraps to 0 at row
        // 64, which the larger files reach.
        uint16_t uv[2] = {(uint16_t)(i % 64 * 1024), (uint16_t)(i / 64 * 1024)};
        for (uint16_t value : uv) {
            out->push_back((unsigned char)value);
            out->push_back((unsigned char)(value >> 8));
        }
    }
    // Records seldom divide the file size evenly, so the last one may be cut short: 16384 bytes
    // hold 585 records and 4 bytes of the next.
    out->resize(end);
}

// Already compressed content (sounds, some textures).
void AddNoise(Bytes* out, size_t bytes, std::mt19937* random) {
    for (size_t i = 0; i < bytes; ++i)
        out->push_back((unsigned char)(*random)());
}

struct File {
    size_t offset, bytes;
};

struct Corpus {
    Bytes data;
    std::vector<File> files;
};

// About 4 MB of files from 16 KB to 256 KB: text, vertex data and a little incompressible data.
const Corpus& GetCorpus() {
    // Built on first use; the fixed seed gives the same generator sequence in every run.
    static Corpus corpus = [] {
        Corpus c;
        std::mt19937 random(2024);
        // The size is tested before a file is added, so the last one can carry the total past 4 MB
        // by almost 256 KB.
        while (c.data.size() < (4u << 20)) {
            size_t bytes = (size_t)16384 << (random() % 5);
            size_t offset = c.data.size();
            // On average five files in ten are text, four are vertices and one is noise.
            unsigned kind = random() % 10;
            if (kind < 5)
                AddText(&c.data, bytes, &random);
            else if (kind < 9)
                AddVertices(&c.data, bytes, &random);
            else
                AddNoise(&c.data, bytes, &random);
            c.files.push_back({offset, bytes});
        }
        return c;
    }();
    return corpus;
}

struct Packed {
    Bytes data;
    std::vector<File> files; // where each file's stream lies
};

// Packs the files back to back and records where each stream starts and how long it is. Entry i of
// packed->files belongs to entry i of corpus.files, which the decoders rely on.
void PackOurs(const Corpus& corpus, Packed* packed) {
    packed->data.resize(corpus.data.size());
    packed->files.clear();
    size_t at = 0;
    for (const File& file : corpus.files) {
        unsigned bytes;
        CmpCompress(packed->data.data() + at, &bytes, corpus.data.data() + file.offset, (unsigned)file.bytes, nullptr,
                    0, 0);
        packed->files.push_back({at, bytes});
        at += bytes;
    }
    // Trimmed to the bytes used, because the ratio is taken from data.size(). The next call grows
    // it again.
    packed->data.resize(at);
}

// Each file is decoded to its original offset, so output must already be as large as the corpus,
// and the result can be compared with it as a whole.
void UnpackOurs(const Corpus& corpus, const Packed& packed, Bytes* output) {
    for (size_t i = 0; i < corpus.files.size(); ++i) {
        const File& file = corpus.files[i];
        const File& stream = packed.files[i];
        if (!CmpDecompress(output->data() + file.offset, (unsigned)file.bytes, packed.data.data() + stream.offset,
                           (unsigned)stream.bytes, nullptr, 0)) {
            std::fprintf(stderr, "compress: our stream does not decode\n");
            std::exit(1);
        }
    }
}

// Raw deflate at level 6, streams reused between files, as a library user keeping them would.
struct Zlib {
    z_stream deflater = {};
    z_stream inflater = {};
    Zlib() {
        // Negative window bits select raw deflate with a 32 KB window and no header or checksum;
        // the inflater has to be set up the same way to read these streams.
        deflateInit2(&deflater, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&inflater, -15);
    }
    ~Zlib() {
        deflateEnd(&deflater);
        inflateEnd(&inflater);
    }
};

Zlib& GetZlib() {
    static Zlib zlib;
    return zlib;
}

void PackZlib(const Corpus& corpus, Packed* packed) {
    z_stream& z = GetZlib().deflater;
    // Deflate makes incompressible input slightly longer, so the buffer gets room beyond the
    // corpus size.
    packed->data.resize(corpus.data.size() + corpus.files.size() * 64 + 1024);
    packed->files.clear();
    size_t at = 0;
    for (const File& file : corpus.files) {
        // A reset keeps the allocated state but drops the history, so no stream refers back to an
        // earlier file. It also zeroes total_out, which is read below as this stream's length.
        deflateReset(&z);
        z.next_in = (Bytef*)corpus.data.data() + file.offset;
        z.avail_in = (uInt)file.bytes;
        z.next_out = packed->data.data() + at;
        z.avail_out = (uInt)(packed->data.size() - at);
        // With Z_FINISH, one call must take all the input and end the stream; Z_OK would mean that
        // the output space ran out.
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
            std::fprintf(stderr, "compress: deflate failed\n");
            std::exit(1);
        }
        packed->files.push_back({at, (size_t)z.total_out});
        at += z.total_out;
    }
    packed->data.resize(at);
}

void UnpackZlib(const Corpus& corpus, const Packed& packed, Bytes* output) {
    z_stream& z = GetZlib().inflater;
    for (size_t i = 0; i < corpus.files.size(); ++i) {
        inflateReset(&z);
        z.next_in = (Bytef*)packed.data.data() + packed.files[i].offset;
        z.avail_in = (uInt)packed.files[i].bytes;
        z.next_out = output->data() + corpus.files[i].offset;
        z.avail_out = (uInt)corpus.files[i].bytes;
        // The output space is exactly the file's size, so a stream that would decode to more does
        // not reach Z_STREAM_END.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
            std::fprintf(stderr, "compress: inflate failed\n");
            std::exit(1);
        }
    }
}

// libdeflate at level 6, and its decoder on zlib's streams.
struct Libdeflate {
    // Allocated once and reused for every file, as zlib's streams are, so timing leaves out the
    // set-up.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ~Libdeflate() {
        libdeflate_free_compressor(compressor);
        libdeflate_free_decompressor(decompressor);
    }
};

Libdeflate& GetLibdeflate() {
    static Libdeflate libdeflate;
    return libdeflate;
}

void PackLibdeflate(const Corpus& corpus, Bytes* packed) {
    libdeflate_compressor* compressor = GetLibdeflate().compressor;
    // The buffer stays at this size and no positions are recorded, since these streams are only
    // timed and the decoders read zlib's.
    packed->resize(corpus.data.size() + corpus.files.size() * 64 + 1024);
    size_t at = 0;
    for (const File& file : corpus.files) {
        size_t bytes = libdeflate_deflate_compress(compressor, corpus.data.data() + file.offset, file.bytes,
                                                   packed->data() + at, packed->size() - at);
        // libdeflate reports output that does not fit by returning 0 bytes.
        if (!bytes) {
            std::fprintf(stderr, "compress: libdeflate failed\n");
            std::exit(1);
        }
        at += bytes;
    }
}

void UnpackLibdeflate(const Corpus& corpus, const Packed& packed, Bytes* output) {
    libdeflate_decompressor* decompressor = GetLibdeflate().decompressor;
    for (size_t i = 0; i < corpus.files.size(); ++i) {
        // With a null last argument, libdeflate demands that the stream fill the given size
        // exactly; a shorter result is an error too.
        if (libdeflate_deflate_decompress(decompressor, packed.data.data() + packed.files[i].offset,
                                          packed.files[i].bytes, output->data() + corpus.files[i].offset,
                                          corpus.files[i].bytes, nullptr) != LIBDEFLATE_SUCCESS) {
            std::fprintf(stderr, "compress: libdeflate does not decode\n");
            std::exit(1);
        }
    }
}

} // namespace

BENCH_REGISTER(Compress) {
    const Corpus& corpus = GetCorpus();
    static Packed ours, theirs;
    static Bytes output(corpus.data.size());
    PackOurs(corpus, &ours);
    PackZlib(corpus, &theirs);
    UnpackOurs(corpus, ours, &output);
    bool same = output == corpus.data;
    UnpackZlib(corpus, theirs, &output);
    same = same && output == corpus.data;
    UnpackLibdeflate(corpus, theirs, &output);
    if (!same || output != corpus.data) {
        std::fprintf(stderr, "compress: round trip differs\n");
        std::exit(1);
    }
    // Packed size over original size, so lower is better: 0.4 means 40% of the corpus remains.
    BenchNote("compress", "ratio ours", (double)ours.data.size() / (double)corpus.data.size());
    BenchNote("compress", "ratio zlib6", (double)theirs.data.size() / (double)corpus.data.size());

    // Both directions count uncompressed bytes, which makes packing and unpacking rates
    // comparable.
    int64_t bytes = (int64_t)corpus.data.size();
    BenchPair(
        "compress", "zlib6", bytes, "bytes", [&] { PackOurs(corpus, &ours); }, [&] { PackZlib(corpus, &theirs); });
    // Kept apart from theirs, whose data and positions the decompression pairs below still need.
    static Bytes libdeflatePacked;
    BenchPair(
        "compress", "libdeflate6", bytes, "bytes", [&] { PackOurs(corpus, &ours); },
        [&] { PackLibdeflate(corpus, &libdeflatePacked); });
    BenchPair(
        "decompress", "zlib6", bytes, "bytes", [&] { UnpackOurs(corpus, ours, &output); },
        [&] { UnpackZlib(corpus, theirs, &output); });
    BenchPair(
        "decompress", "libdeflate", bytes, "bytes", [&] { UnpackOurs(corpus, ours, &output); },
        [&] { UnpackLibdeflate(corpus, theirs, &output); });
}
