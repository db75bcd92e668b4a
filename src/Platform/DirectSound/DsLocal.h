// Shared by the stand-in's files: the call gate that counts, fails and logs each call.
#pragma once
#include <string>

#include "Platform/DirectSound/Ds.h"

namespace IDs {

// Counts the call and asks the test's hook; a non-zero answer is the call's result.
uint32_t Begin(const std::string& call);
// Appends "call(args) -> result" to the log.
uint32_t Log(const std::string& call, const std::string& args, uint32_t result);
uint64_t NowUs();
std::string GuidText(const DsGuid* guid);

} // namespace IDs
