# stb_dxt (libstb-dev) is a header: its implementation is compiled into the benchmark; libsquish (libsquish-dev)
# is the second peer of the layer blend. The terrain's test fixture writes the coded heights.
find_path(STB_DXT_INCLUDE stb/stb_dxt.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
set(BENCH_PEERS ${SQUISH_LIBRARY})
if(NOT TARGET vd_terrainfixture)
  add_library(vd_terrainfixture STATIC ${PROJECT_SOURCE_DIR}/tests/Engine/Map/Terrain/TerrainFixture.cpp
                                       ${PROJECT_SOURCE_DIR}/tests/Engine/Map/MapFileWriter.cpp)
  target_include_directories(vd_terrainfixture PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vd_terrainfixture PUBLIC vd_terrain)
endif()
set(BENCH_LIBS vd_terrainfixture)
