// Stands in for the request bookkeeping where the file-server connections report: server changes and cancel
// replies become call-log lines, and received files go to the test's sink (by default: freed and accepted).
#pragma once
#include <atomic>

#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcSrvLocal.h"
#include "Support/CallLog.h"

using FcFileSink = unsigned (*)(uint32_t fileId, uint32_t crc, unsigned outputBytes, unsigned compressedBytes,
                                uint8_t* data);

class CFcReport {
public:
    // Until Stop, with the default sink.
    static void Start() {
        s_sink = nullptr;
        FcSrvSetReportForTest(&kReport);
    }
    static void Stop() { FcSrvSetReportForTest(nullptr); }
    static void SetSink(FcFileSink sink) { s_sink = sink; }

private:
    static void OnServer(uint32_t programFileId, uint32_t depTableFileId) {
        CallLogAdd("FcApiOnServer %#x %#x", programFileId, depTableFileId);
    }
    static unsigned OnFile(uint32_t fileId, uint32_t crc, unsigned outputBytes, unsigned compressedBytes,
                           uint8_t* data) {
        if (FcFileSink sink = s_sink) return sink(fileId, crc, outputBytes, compressedBytes, data);
        CallLogAdd("FcApiOnFileReceived %#x %#x %u %u", fileId, crc, outputBytes, compressedBytes);
        MemFree(data);
        return 1;
    }
    static void OnCancelReply(uint32_t fileId) { CallLogAdd("FcApiOnCancelReply %#x", fileId); }

    static inline std::atomic<FcFileSink> s_sink;
    static constexpr FcSrvReport kReport = {OnServer, OnFile, OnCancelReply};
};
