// The file-server client: content files asked for by base id, with the files they depend on, fetched from the
// file servers and landed in the archive, and the settings and progress that the rest of the program reads.
#pragma once
#include <cstdint>

struct ExeFileArchive;

constexpr unsigned FILE_CLI_DEFAULT_CLIENT_PORT = 6112;
constexpr unsigned FILECLI_NUM_PRIORITY = 3;

// FileCliRequest flags.
enum : unsigned {
    FILECLI_REQUEST_PRIORITY = 0x3,
    FILECLI_REQUEST_POST_DONE = 0x10,       // message 0 {u32 task id} reaches the caller's event context at the end
    FILECLI_REQUEST_NO_DEPENDENCIES = 0x20, // the listed files only
    FILECLI_REQUEST_WHOLE_TABLE = 0x40,     // every file of the dependency table; the listed ids are ignored
};

// FileCliSetPriorityMode bits.
enum : unsigned {
    FILECLI_MODE_THRESHOLD = 0x3,           // received work below this priority waits on disk
    FILECLI_MODE_BG_EXCLUSIVE = 0x40000000, // heavy expansions wait
    FILECLI_MODE_FAST_WINDOW = 0x80000000u, // the receive window for short cycles
};

// Task, manifest and progress states; below FC_STATE_DONE the work goes on.
enum : unsigned {
    FC_STATE_LOOKUP = 0,    // no server known, a lookup is pending
    FC_STATE_KNOWN = 1,     // servers known, none current
    FC_STATE_CURRENT = 2,   // a current server exists
    FC_STATE_DONE = 3,      //
    FC_STATE_NO_SERVER = 4, // no server known and no lookup pending
};

// Eight dwords, filled by the file client's progress query.
struct FileCliProgress {
    uint32_t received;      // bytes of the file in transfer
    uint32_t expected;      // bytes that file has
    uint32_t downloadIndex; // requests whose data arrived, was present or was given up
    uint32_t skipped;       // requests that finished without a download
    uint32_t bloatIndex;    // requests that finished
    uint32_t indexTotal;    // requests ever created
    uint32_t totalReceived; // file-data bytes since start (low 32 bits)
    uint32_t busy;          // base ids wait for the dependency table, or the program file id is unknown
};

// On the thread of the client's event context, which gets the files whose expansion must run there
// (FileCliPump) and whose end parks what they still hold. The static archive may be null.
void FileCliSetArchives(ExeFileArchive* archive, ExeFileArchive* staticArchive, unsigned dnsFlags);
// After the client's event context ended.
void FileCliShutdown();
// Task ids belong to the calling thread's property context; a task ends once every file it needs is in the
// archive, when cancelled, or with that context.
uint32_t FileCliRequest(const uint32_t* baseIds, unsigned count, unsigned flags);
// Only once the program file id is known.
uint32_t FileCliRequestProgramFile();
void FileCliCancelTask(uint32_t taskId); // an unknown id is ignored
// FC_STATE_DONE when the task is gone (0: when no task exists at all), else the server state.
unsigned FileCliGetTaskState(uint32_t taskId);
unsigned FileCliGetManifestState(uint32_t* programFileId);
unsigned FileCliGetProgress(FileCliProgress* progress);
// Why no file server serves, for the person who reads the failure: the names that gave no address, or the first
// server found and the step at which it failed.
void FileCliDescribeFailure(char16_t* text, unsigned chars);
void FileCliSetPriorityMode(unsigned mode);
// On the client's event context, once a frame: lands at most one file there; 1 when one landed.
unsigned FileCliPump();

// The port that the file servers answered on last; the game server connections use it too.
unsigned FileCliGetClientPort();
