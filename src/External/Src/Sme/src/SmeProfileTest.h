// Test hook of the profiler. Not called by the engine.
#pragma once

#ifdef VANDREL_TEST_HOOKS
// The clients the server holds now.
int SmeProfilerClientCountForTest();
#endif
