# The props, the visibility grid, the ground cover's, shores' and water's frames on their own: no peer, the frame's
# 16.7 ms is the budget; the ground cover's prop model comes from the model's chunk writers. The ground cover's
# kernels write their chunk with the map's chunk writers and compare with Boost.Geometry (libboost-dev, headers
# only). Line of sight against CGAL's AABB tree (libcgal-dev, headers) of the sight tests' cube models; the
# reductions against copying their words.
if(NOT TARGET vd_sightfixture)
  add_library(vd_sightfixture INTERFACE)
  target_include_directories(vd_sightfixture INTERFACE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vd_sightfixture INTERFACE vd_sight)
endif()
find_path(BOOST_GEOMETRY_INCLUDE boost/geometry.hpp REQUIRED)
find_package(CGAL REQUIRED)
if(NOT TARGET vd_sightpeers)
  # As for the path peers: GCC's flow analysis warns inside CGAL's templates, whose headers trip the
  # undefined-behaviour checks.
  add_library(vd_sightpeers INTERFACE)
  target_link_libraries(vd_sightpeers INTERFACE CGAL::CGAL)
  target_compile_options(vd_sightpeers INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized> -fno-sanitize=undefined)
endif()
set(BENCH_LIBS vd_props vd_ground vd_mapwriter vd_modelwriter vd_sightfixture)
set(BENCH_PEERS vd_sightpeers)
