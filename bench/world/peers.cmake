# The sample world's map, read from the content kit's archive (the target sample_world writes it beside the
# benchmarks' folder) under the kit's constant tables, which name its mission's map; the floor is libdeflate.
find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
set(BENCH_LIBS vd_app)
set(BENCH_PEERS ${LIBDEFLATE_LIBRARY})
set(BENCH_CONST_TABLES ${VANDREL_SAMPLE_TABLES})
