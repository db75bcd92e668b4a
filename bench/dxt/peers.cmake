# stb_dxt (libstb-dev) is a header: its implementation is compiled into the benchmark. libsquish (libsquish-dev)
# serves as the decoding peer, since stb_dxt has no decoder.
find_path(STB_DXT_INCLUDE stb/stb_dxt.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
# The composite rebuild dresses the composite tests' player (the composite content writer) under its own table of
# blit rectangles, compiled with the constant-table module into the benchmark (an object library, so that its
# tables win over the program's).
add_library(vd_bench_composite_tables OBJECT)
vandrel_const_test_tables(vd_bench_composite_tables ${VANDREL_CONST_FIXTURE}
  ${PROJECT_SOURCE_DIR}/tests/GameState/ConstTestTables.txt ${CMAKE_CURRENT_LIST_DIR}/CompositeBenchTables.txt)
target_link_libraries(vd_bench_composite_tables PUBLIC vd_game_chars)
set(BENCH_LIBS vd_image vd_compositewriter vd_bench_composite_tables)
set(BENCH_PEERS ${SQUISH_LIBRARY})
