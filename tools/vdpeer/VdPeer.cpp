// The loopback test peer as a program: the file, authentication and game servers behind the first-byte router
// on one port, and the web portal on another, all on 127.0.0.1, serving the files of a content archive and the
// accounts given.
//
//   vdpeer <archive or -> [port] [portal port] [-account=<name>:<password>:<character>[,<character>...]]...
//          [-world=<mission>:<map file>:<x>:<y>:<facing>:<appearance>] [-map=<mission>:<map file>:<x>:<y>:<facing>]...
//          [-summary=<map>:<appearance>:<level>] [-log=<file>]
//
// A port of 0, or none: the system picks one. Every stored file of the archive ("-": none) is served under its
// file id; the base id linked to it (the lowest id of its record) names the dependency table (4097) and the
// program file (4102). The portal, the authentication server and the game server play the realm of PeerAuth.h
// over the accounts: a password log-in, the characters, game requests answered with this port, and a game
// server that takes the key of the log-in and then holds the connection until the client closes it; with a
// world, the game requests name its map and the game server enters it (PeerWorld.h, with the cast of PeerLife.h
// that a file beside the archive names, "<archive without extension>.cast", and its further maps): the character lands
// at (x, y) facing the given byte, with the packed appearance word (a character created there wears its own); each -map
// is another map of the world, which the game requests and the travels of the world's game server reach; a request of
// the default map begins character creation (message 393). Every character carries a summary of the servers' own
// layout: last seen on the map of -summary, else the world's mission with its appearance, else map 0 (level 20).
// With -log each accepted character request appends a line to the file ("select <name>", "delete <name>",
// "rename <old> <new>", "create <name>") and each entered map one ("enter <name>"). Once listening it prints "vdpeer
// <port> <portal port>" and runs until its standard input ends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/OsStr.h"
#include "Net/Peer/PeerAuth.h"
#include "Net/Peer/PeerFile.h"
#include "Net/Peer/PeerPortal.h"

namespace {

struct Summary {
    unsigned map = 0, appearance = 0, level = 20;
};

// "<name>:<password>:<character>[,<character>...]" as an account of the realm.
bool AddAccount(const std::string& text, CPeerRealm* realm) {
    size_t nameEnd = text.find(':'), passwordEnd = text.find(':', nameEnd + 1);
    if (nameEnd == std::string::npos || passwordEnd == std::string::npos) return false;
    auto wide = [](const std::string& part) {
        std::vector<char16_t> buffer(part.size() + 1);
        StrAnsiToUnicode(buffer.data(), part.c_str(), (unsigned)buffer.size());
        return std::u16string(buffer.data());
    };
    std::vector<std::u16string> characters;
    for (size_t at = passwordEnd + 1; at <= text.size();) {
        size_t end = std::min(text.find(',', at), text.size());
        if (end > at) characters.push_back(wide(text.substr(at, end - at)));
        at = end + 1;
    }
    realm->AddAccount(wide(text.substr(0, nameEnd)), wide(text.substr(nameEnd + 1, passwordEnd - nameEnd - 1)),
                      characters);
    return true;
}

// "<mission>:<map file>:<x>:<y>:<facing>[:<appearance>[:<quest area>:<quest name>:<description>:<steps>]]" as a
// map of the world; the quest's texts are text ids.
bool ParseWorld(const char* text, bool withAppearance, PeerWorld* world) {
    unsigned facing = 0;
    PeerWorldQuest& quest = world->quest;
    const int fields =
        std::sscanf(text, "%u:%u:%f:%f:%u:%u:%u:%u:%u:%u", &world->mission, &world->mapFile, &world->x, &world->y,
                    &facing, &world->appearance, &quest.area, &quest.name, &quest.description, &quest.steps);
    world->facing = (uint8_t)facing;
    return (withAppearance ? fields == 6 || fields == 10 : fields == 5) && facing <= 255;
}

} // namespace

int main(int argc, char** argv) {
    constexpr char kAccount[] = "-account=", kWorld[] = "-world=", kMap[] = "-map=", kSummary[] = "-summary=",
                   kLog[] = "-log=";
    auto realm = std::make_shared<CPeerRealm>();
    std::vector<const char*> args;
    Summary summary;
    bool summaryGiven = false;
    std::vector<PeerWorld> maps; // the world's home map first, when given
    FILE* log = nullptr;
    for (int i = 1; i < argc; ++i) {
        bool option = true, ok = true;
        if (!std::strncmp(argv[i], kAccount, sizeof kAccount - 1)) {
            ok = AddAccount(argv[i] + sizeof kAccount - 1, realm.get());
        } else if (!std::strncmp(argv[i], kWorld, sizeof kWorld - 1)) {
            PeerWorld world;
            ok = ParseWorld(argv[i] + sizeof kWorld - 1, true, &world);
            if (ok) maps.insert(maps.begin(), world);
            // The summaries' map and look follow the world unless given.
            if (ok && !summaryGiven) {
                summary.map = world.mission;
                summary.appearance = world.appearance;
            }
        } else if (!std::strncmp(argv[i], kMap, sizeof kMap - 1)) {
            maps.emplace_back();
            ok = ParseWorld(argv[i] + sizeof kMap - 1, false, &maps.back());
        } else if (!std::strncmp(argv[i], kSummary, sizeof kSummary - 1)) {
            ok = std::sscanf(argv[i] + sizeof kSummary - 1, "%u:%u:%u", &summary.map, &summary.appearance,
                             &summary.level) == 3 &&
                 summary.map <= 0xFFFF;
            summaryGiven = true;
        } else if (!std::strncmp(argv[i], kLog, sizeof kLog - 1)) {
            if (log) std::fclose(log);
            ok = (log = std::fopen(argv[i] + sizeof kLog - 1, "a")) != nullptr;
        } else {
            option = false;
        }
        if (!ok) {
            args.clear();
            break;
        }
        if (!option) args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 3) {
        std::fprintf(stderr, "usage: vdpeer <archive or -> [port] [portal port] "
                             "[-account=<name>:<password>:<character>[,<character>...]]... "
                             "[-world=<mission>:<map file>:<x>:<y>:<facing>:<appearance>"
                             "[:<quest area>:<quest name>:<description>:<steps>]] "
                             "[-map=<mission>:<map file>:<x>:<y>:<facing>]... "
                             "[-summary=<map>:<appearance>:<level>] [-log=<file>]\n");
        return 2;
    }
    // The archive's cast ("sample.cast" beside "sample.dat") lives in every map of the world.
    std::shared_ptr<PeerCast> cast;
    const std::filesystem::path castPath = std::filesystem::path(args[0]).replace_extension(".cast");
    if (!maps.empty() && std::filesystem::exists(castPath)) {
        cast = std::make_shared<PeerCast>();
        std::string error;
        if (!PeerCastRead(castPath.string(), cast.get(), &error)) {
            std::fprintf(stderr, "vdpeer: %s\n", error.c_str());
            return 1;
        }
    }
    if (cast) {
        for (const PeerCastMap& more : cast->maps) {
            maps.push_back({more.map, more.mapFile, more.x, more.y, (uint8_t)more.facing, 0, nullptr, {}});
            maps.back().kind = more.kind;
        }
    }
    for (PeerWorld& map : maps) {
        map.cast = cast;
        if (&map == &maps[0])
            realm->SetWorld(map);
        else
            realm->AddMap(map);
    }
    realm->SetSummaries(summary.map, summary.appearance, summary.level);
    if (log) {
        realm->SetLog([log](const std::string& line) {
            std::fprintf(log, "%s\n", line.c_str());
            std::fflush(log);
        });
    }
    auto server = std::make_shared<PeerFileServer>();
    if (std::strcmp(args[0], "-") && !PeerFileLoadArchive(args[0], server.get())) {
        std::fprintf(stderr, "vdpeer: %s is no archive\n", args[0]);
        return 1;
    }
    uint16_t port = args.size() > 1 ? (uint16_t)std::strtoul(args[1], nullptr, 10) : 0;
    uint16_t portalPort = args.size() > 2 ? (uint16_t)std::strtoul(args[2], nullptr, 10) : 0;
    CPeer peer(port);
    CPeerPortal portal(portalPort);
    if (!peer.Port() || !portal.Listening()) {
        std::fprintf(stderr, "vdpeer: cannot listen\n");
        return 1;
    }
    realm->SetGameServer(peer.Port());
    realm->SetGameSteps({PeerExpectClose()});
    peer.SetRole(PEER_PROTOCOL_FILE, PeerFileRole(server, std::make_shared<CPeerFileResult>()));
    peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(realm));
    peer.SetRole(PEER_PROTOCOL_GAME, PeerGameRole(realm));
    portal.SetHandler(PeerRealmPortal(realm));
    std::printf("vdpeer %u %u\n", peer.Port(), portal.Port());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
