// The engine reports every failure as a result code; it neither logs nor throws.
#pragma once
#include <cstdint>

typedef int32_t SmeResult;

enum : SmeResult {
    SME_OK = 0,
    SME_ERR_UNSUPPORTED_OBJECT = 2, // not available on this kind of object
    SME_ERR_NO_CHANNEL = 10,        // no channel or voice is free
    SME_ERR_OUTPUT_CREATE = 12,     // the device service could not be reached
    SME_ERR_CHANNEL_STOLEN = 11,    // the handle's channel has been played again since
    SME_ERR_DSP_CONNECTION = 14,    // the link is not allowed (a cycle, the root as an input, ...)
    SME_ERR_FORMAT_PAIR = 15,       // no conversion between the two formats
    SME_ERR_DSP_NOT_FOUND = 16,     // the unit is not an input of this one
    SME_ERR_DSP_INPUTS = 18,        // the unit has more inputs than the operation takes
    SME_ERR_FILE_BAD = 19,          // a file could not be read or is damaged
    SME_ERR_FILE_COULD_NOT_SEEK = 20,
    SME_ERR_FILE_EOF = 22, // the data ended before the request was met
    SME_ERR_FILE_NOT_FOUND = 23,
    SME_ERR_HTTP = 26,              // an HTTP status without a meaning of its own, or a broken redirect
    SME_ERR_HTTP_ACCESS = 27,       // 401 or 403
    SME_ERR_HTTP_PROXY_AUTH = 28,   // 407
    SME_ERR_HTTP_SERVER_ERROR = 29, // 500 to 505
    SME_ERR_HTTP_TIMEOUT = 30,      // 408
    SME_ERR_NO_UNIT = 31,           // no unit to work with, or the object has no system
    SME_ERR_UNSUPPORTED = 25,       // format, unit or request not supported
    SME_ERR_INITIALIZED = 32,       // the setting is only taken before init
    SME_ERR_INTERNAL = 33,          // an internal table is exhausted or an object missing
    SME_ERR_INVALID_HANDLE = 36,
    SME_ERR_INVALID_PARAM = 37,
    SME_ERR_SPEAKER = 38,          // the speaker is not present in the current speaker mode
    SME_ERR_LISTENER = 39,         // the listener's directions are degenerate
    SME_ERR_SOUNDGROUP_LIMIT = 41, // the sound's group plays as many sounds as it may and fails new plays
    SME_ERR_MEMORY = 42,
    SME_ERR_NEEDS_DECODING = 43,     // the data must be decoded before they can play
    SME_ERR_NEEDS_3D = 47,           // the operation needs a three-dimensional voice
    SME_ERR_NEEDS_SOFTWARE = 49,     // the request needs a software-mixed voice
    SME_ERR_NET_CONNECT = 50,        // the connect failed or timed out
    SME_ERR_NET_SOCKET_ERROR = 51,   // the connection is broken or the socket closed
    SME_ERR_NET_LOOKUP = 52,         // the host name was not looked up in time
    SME_ERR_NET_WOULD_BLOCK = 53,    // nothing to do without waiting
    SME_ERR_NOT_READY = 54,          // the sound is still opening
    SME_ERR_OUTPUT_ALLOCATED = 55,   // the device refused the cooperative level
    SME_ERR_OUTPUT_CREATEBUF = 56,   // the device refused to make a buffer
    SME_ERR_OUTPUT_DRIVERCALL = 57,  // a call into a running device failed
    SME_ERR_OUTPUT_FORMAT = 59,      // the device refused the format
    SME_ERR_OUTPUT_INIT = 60,        // the output could not be started
    SME_ERR_OUTPUT_NONE = 61,        // no output has been selected
    SME_ERR_NOT_IDENTITY = 63,       // an internal answer of the level matrices, never returned to callers
    SME_ERR_PLUGIN_MISSING = 66,     // no plug-in of the requested type is registered
    SME_ERR_OUTPUT_NODRIVERS = 67,   // no driver of the kind is installed
    SME_ERR_RECORD_START = 68,       // capture could not start
    SME_ERR_REVERB_INSTANCE = 69,    // a reverb instance outside 0..3
    SME_ERR_SUBSOUND_ALLOCATED = 70, // the sub-sound belongs to another parent already
    SME_ERR_SUBSOUND_CODEC = 71,     // the parent's sub-sounds come from its codec
    SME_ERR_SUBSOUND_KINDS = 72,     // sample with stream, or different sample memory
    SME_ERR_NO_DATA = 73,            // a sound with sub-sounds but no data of its own
    SME_ERR_TAG_NOT_FOUND = 74,      // no codec, no tags, or no such tag
    SME_ERR_TOO_MANY_CHANNELS = 75,
    SME_ERR_UNINITIALIZED = 77,    // the system is not initialised, or the object has no system
    SME_ERR_UNSUPPORTED_CALL = 78, // the plug-in lacks the called operation
};

// What a wait with a time-out answers when the time ran out.
constexpr uint32_t SME_WAIT_TIMEOUT = 258;
constexpr uint32_t SME_WAIT_INFINITE = 0xFFFFFFFF;
