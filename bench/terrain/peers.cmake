# stb_dxt (libstb-dev) is a header: its implementation is compiled into the benchmark; libsquish (libsquish-dev)
# is the second peer of the layer blend. The terrain writer writes the coded heights.
find_path(STB_DXT_INCLUDE stb/stb_dxt.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
set(BENCH_PEERS ${SQUISH_LIBRARY})
set(BENCH_LIBS vd_terrainwriter)
