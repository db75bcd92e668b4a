# Pixel-layout conversions beside libyuv's (libyuv-dev), which rounds its own way: a plain per-pixel loop of our
# rules checks our results. Rescaling runs beside stb_image_resize and file
# reading beside stb_image and the texture-sheet packer beside stb_rect_pack (libstb-dev, headers compiled into the
# benchmark).
find_path(STB_IMAGE_INCLUDE stb/stb_image.h REQUIRED)
set(BENCH_LIBS vd_image vd_graphics)
find_library(YUV_LIBRARY yuv REQUIRED)
set(BENCH_PEERS ${YUV_LIBRARY})
