// Test hook of the profiler. Not called by the engine.
#pragma once

// The clients the server holds now.
int SmeProfilerClientCountForTest();
