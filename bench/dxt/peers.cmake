# stb_dxt (libstb-dev) is a header: its implementation is compiled into the benchmark. libsquish (libsquish-dev)
# serves as the decoding peer, since stb_dxt has no decoder.
find_path(STB_DXT_INCLUDE stb/stb_dxt.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
set(BENCH_LIBS vd_image)
set(BENCH_PEERS ${SQUISH_LIBRARY})
