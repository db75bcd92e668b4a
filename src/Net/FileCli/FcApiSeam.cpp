#include <atomic>

#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcLocal.h"

// FIXME: the request bookkeeping (tasks, requests, the manifests) is not built yet; the connections report to
// these recording seams.

static std::atomic<FcFileSinkForTest> s_sink;

void FcApiOnServer(uint32_t programFileId, uint32_t depTableFileId) {
    CallLogAdd("FcApiOnServer %#x %#x", programFileId, depTableFileId);
}

unsigned FcApiOnFileReceived(uint32_t fileId, uint32_t crc, unsigned outputBytes, unsigned compressedBytes,
                             uint8_t* data) {
    if (FcFileSinkForTest sink = s_sink.load()) return sink(fileId, crc, outputBytes, compressedBytes, data);
    CallLogAdd("FcApiOnFileReceived %#x %#x %u %u", fileId, crc, outputBytes, compressedBytes);
    MemFree(data);
    return 1;
}

void FcApiOnCancelReply(uint32_t fileId) {
    CallLogAdd("FcApiOnCancelReply %#x", fileId);
}

void FcApiSetFileSinkForTest(FcFileSinkForTest sink) {
    s_sink = sink;
}
