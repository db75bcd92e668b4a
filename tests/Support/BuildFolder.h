// Where tests keep the files they write to be looked at (pictures, read-backs): beside the test program, in the
// build folder, never the tree they run from.
#pragma once
#include <string>

std::string BuildFolderFile(const char* name);
