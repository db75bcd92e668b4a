# No library converts between these pixel layouts with the same rounding rules: the limit is a plain per-pixel
# loop that computes each rule with arithmetic (limit:naive). Rescaling runs beside stb_image_resize and file
# reading beside stb_image and the texture-sheet packer beside stb_rect_pack (libstb-dev, headers compiled into the
# benchmark).
find_path(STB_IMAGE_INCLUDE stb/stb_image.h REQUIRED)
set(BENCH_LIBS vd_image vd_graphics)
set(BENCH_PEERS)
