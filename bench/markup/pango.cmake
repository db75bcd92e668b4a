# Pango through its FreeType back end, for the mark-up layout benchmarks (this folder's and the chat log's).
if(NOT TARGET vd_bench_pango)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PANGOFT2 REQUIRED IMPORTED_TARGET pangoft2)
  add_library(vd_bench_pango INTERFACE)
  target_link_libraries(vd_bench_pango INTERFACE PkgConfig::PANGOFT2)
endif()
