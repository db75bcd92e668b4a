# The props and the visibility grid on their own: no peer, the frame's 16.7 ms is the budget. Line of sight
# against a brute-force test of every solid, on the sight tests' cube models; the reductions against copying their
# words.
if(NOT TARGET vd_sightfixture)
  add_library(vd_sightfixture INTERFACE)
  target_include_directories(vd_sightfixture INTERFACE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vd_sightfixture INTERFACE vd_sight)
endif()
set(BENCH_LIBS vd_sightfixture)
