// Received files that travel stripped are expanded ("bloated") before they are stored: a file is classified by
// its first bytes and handed to the expander of its kind, which lives with the owner of the format.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

enum DnBloatFileType : unsigned {
    DN_BLOAT_TYPE_RAW = 0,        // stored as received
    DN_BLOAT_TYPE_ATEX = 1,       // texture: its mip chain is completed
    DN_BLOAT_TYPE_SERVER_MAP = 2, // never valid on the client
    DN_BLOAT_TYPE_MAP = 3,        // the expansion writes stream 1 beside the stored file
    DN_BLOAT_TYPE_MODEL = 4,      // the expansion writes the model's streams beside the stored file
    DN_BLOAT_TYPE_MODEL2 = 5,     // as 4, in two calls
    DN_BLOAT_TYPE_ATTX = 6,       // terrain texture: converted, the result not kept
    DN_BLOAT_TYPE_CHUNK8 = 7,     // stored as received
    DN_BLOAT_TYPE_INVALID = 8,    // a chunk file of a type no expander knows
};

// The file-kind flags that schedule the expansion.
enum : unsigned {
    DN_BLOAT_KIND_CLIENT_CONTEXT = 0x1, // runs on the client's event context
    DN_BLOAT_KIND_HEAVY = 0x2,          // held back while heavy work is to wait
};

// The state of an expansion spread over several calls.
struct DnBloatJob;

DnBloatFileType DnBloatGetFileType(unsigned bytes, const void* data);
unsigned DnBloatFileKind(unsigned bytes, const void* data);
// Expands the file: *failed when it cannot be; output (empty on entry) gets the bytes to store in place of the
// received ones, or stays empty. With a job slot an expander may stop early: the slot then holds its state and
// the caller calls again with the same bytes until the slot is null.
void DnBloatFile(uint32_t fileId, unsigned bytes, const void* data, bool* failed, TArray<uint8_t>* output,
                 DnBloatJob** job);
