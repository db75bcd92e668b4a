// The sample world as a client holds it: the file client fetched every file of the kit's archive from the loopback
// peer into an archive of its own, once per test program.
#pragma once
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Net/FileCli/FcClient.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

// Below lie the client's own files (its settings) and the dependency table.
constexpr uint32_t SAMPLE_FIRST_CONTENT_ID = 8192;

// vdpeer's options as the kit wrote them: the account ("-account=<name>:<password>:<character>") first, then the
// world.
inline std::vector<std::string> SamplePeerOptions() {
    std::ifstream in(SAMPLE_PEER_ARGS);
    std::vector<std::string> options;
    for (std::string option; in >> option;)
        options.push_back(option);
    return options;
}

// Error and fatal lines of a capture.
inline std::vector<std::string> SampleErrors(CLogCapture* log) {
    std::vector<std::string> errors;
    for (const std::u16string& line : log->Lines())
        if (line[0] >= u'2') errors.push_back(std::string(line.begin(), line.end()));
    return errors;
}

// The client's archive after the file client fetched the whole sample world into it.
class SampleWorld {
public:
    SampleWorld() {
        PeerFileServer server;
        EXPECT_TRUE(PeerFileLoadArchive(SAMPLE_ARCHIVE, &server));
        CLogCapture log;
        {
            CFcClient client(m_dir);
            client.Start(server);
            // The listed id is ignored: the task fetches every file of the dependency table.
            EXPECT_TRUE(client.WaitTask(client.Request({1}, FILECLI_REQUEST_WHOLE_TABLE))) << client.Result().Error();
            TArray<FileRecord> records;
            ExeFileEnumIds(client.Store(), &records);
            for (unsigned i = 0; i < records.Count(); ++i)
                if (!records[i].stream && records[i].lowestId == records[i].highestId &&
                    records[i].lowestId >= SAMPLE_FIRST_CONTENT_ID)
                    m_files.insert(records[i].lowestId);
        }
        m_downloadErrors = SampleErrors(&log);
    }
    std::u16string Archive() const { return m_dir.FileW("content.dat"); }

    CTempDir m_dir;
    std::set<uint32_t> m_files; // the landed content, each under its base id
    std::vector<std::string> m_downloadErrors;
};

inline SampleWorld& SampleWorldGet() {
    static SampleWorld world;
    return world;
}
