# No library makes mip levels by these rules. ARGB 8888 is paired with libyuv's attenuate, box-filtered scaling and
# unattenuate (libyuv-dev), which weigh colours by alpha as ours does; DXT1
# with decoding by libsquish (libsquish-dev), the same box average and encoding by stb_dxt (libstb-dev, a header
# compiled into the benchmark), block by block.
find_path(STB_DXT_INCLUDE stb/stb_dxt.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
set(BENCH_LIBS vd_image)
find_library(YUV_LIBRARY yuv REQUIRED)
set(BENCH_PEERS ${SQUISH_LIBRARY} ${YUV_LIBRARY})
