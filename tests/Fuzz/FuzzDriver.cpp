// Runs a fuzz target without libFuzzer: every file of a seed corpus, then deterministic random mutations of
// them for a few seconds (or a fixed number of rounds), so the plain test build exercises the same target.
//   fuzz_<name> <corpus folder> [seconds] [rounds]
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Stands in for the fuzzing engine around whichever target is linked in. main loads the seeds,
// passes each one unchanged to the target, then feeds it mutated copies until the time or the
// round limit is reached. A target reports failure by ending the process, so reaching the final
// line means that no input did so.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using Input = std::vector<uint8_t>;

static std::vector<Input> LoadCorpus(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened leaves the list empty, which main reports as having no seeds.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(folder + "/" + entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end()); // a fixed order keeps runs reproducible
    std::vector<Input> corpus;
    for (const std::string& name : names) {
        std::ifstream file(name, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return corpus;
}

static void Mutate(Input* input, const std::vector<Input>& corpus, std::mt19937& random) {
    static const uint32_t kInteresting[] = {0,    1,    4,      5,          8,          0x7F,
                                            0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    unsigned steps = 1 + random() % 4;
    for (unsigned step = 0; step < steps; ++step) {
        // Read again for each step, since earlier steps may have grown or shrunk the input. Cases
        // that need existing bytes do nothing when there are too few.
        size_t size = input->size();
        switch (random() % 6) {
        case 0:
            if (size) (*input)[random() % size] ^= (uint8_t)(1u << (random() % 8));
            break;
        case 1:
            if (size) (*input)[random() % size] = (uint8_t)random();
            break;
        case 2: input->insert(input->begin() + (size ? random() % (size + 1) : 0), (uint8_t)random()); break;
        case 3:
            if (size) {
                size_t at = random() % size;
                // Removes 1 to 16 bytes but never past the end: with size 10 and at 7, count is 1
                // to 3.
                size_t count = 1 + random() % std::min<size_t>(size - at, 16);
                input->erase(input->begin() + at, input->begin() + at + count);
            }
            break;
        case 4:
            if (size >= 4) {
                uint32_t value = kInteresting[random() % (sizeof kInteresting / sizeof kInteresting[0])];
                // The last start allowed is size - 4, so all four bytes fit.
                size_t at = random() % (size - 3);
                for (int i = 0; i < 4; ++i)
                    (*input)[at + i] = (uint8_t)(value >> (8 * i));
            }
            break;
        default:
            if (!corpus.empty()) {
                const Input& other = corpus[random() % corpus.size()];
                if (!other.empty()) {
                    // Takes at least one byte and at most the rest of the seed: from 6 in a
                    // 10-byte seed gives 1 to 4 bytes.
                    size_t from = random() % other.size();
                    input->insert(input->begin() + (size ? random() % (size + 1) : 0), other.begin() + from,
                                  other.begin() + from + 1 + random() % (other.size() - from));
                }
            }
        }
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [seconds] [rounds]\n", argv[0]);
        return 2;
    }
    std::vector<Input> corpus = LoadCorpus(argv[1]);
    // Besides testing nothing, an empty corpus would make the modulo in the mutation loop divide
    // by zero.
    if (corpus.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 2;
    }
    double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    // Giving rounds does not lift the time limit; whichever is reached first ends the run. Zero
    // for either replays the seeds alone.
    unsigned long rounds = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1000000;
    for (const Input& input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());

    std::mt19937 random(12345);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long round = 0;
    // The clock is read only between rounds, so a slow call can overrun the limit.
    for (; round < rounds && std::chrono::steady_clock::now() < end; ++round) {
        // A copy keeps the seeds intact and stops mutations piling up over rounds. Mutate also
        // relies on it, because it inserts ranges taken from the corpus into this vector.
        Input input = corpus[random() % corpus.size()];
        Mutate(&input, corpus, random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds, %lu mutations\n", corpus.size(), round);
    return 0;
}
