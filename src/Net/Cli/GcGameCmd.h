// The game server connection as the game-state modules use it.
#pragma once

struct MsgConn;

// What every game-state sender passes to MsgConnSend; null while no game connection exists.
MsgConn* GcGameConnGet();
// Leaves the game server: politely (a goodbye, then the socket is cut after 4 s unless the server closed it)
// or at once when immediate.
void GcGameConnFlush(bool immediate);
