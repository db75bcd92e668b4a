// A network of the process's own (a Linux network namespace with its loopback up), so that a test may run servers
// on the fixed ports the client reaches without clashing with anything else on the machine. The X server's
// socket file stays reachable from inside.
#pragma once

// Moves the calling process, and what it starts from then on, into a fresh network; false when the system allows
// none (no privilege for it, and no user namespaces).
bool OwnNetworkEnter();
// Whether a child process could enter one; the caller's own network stays as it is.
bool OwnNetworkAvailable();
