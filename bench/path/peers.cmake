# GEOS (libgeos-dev, its C interface) nodes the segments the splitting tree cuts. CGAL's randomized trapezoidal map (libcgal-dev, headers over GMP and MPFR) locates points on the same segments;
# Boost's A* searches the same trapezoid graph. The path writer writes the maze; the terrain writer writes the ground
# of the map that the expansion benchmark expands.
find_package(CGAL REQUIRED)
find_package(GEOS REQUIRED)
if(NOT TARGET vd_pathpeers)
  # GCC's flow analysis warns inside the peers' templates, and CGAL's point location trips the undefined-behaviour
  # checks in its own headers (handle downcasts, a flag read before it is set); the address checks stay.
  add_library(vd_pathpeers INTERFACE)
  target_link_libraries(vd_pathpeers INTERFACE CGAL::CGAL GEOS::geos_c)
  target_compile_options(vd_pathpeers INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized> -fno-sanitize=undefined)
endif()
set(BENCH_LIBS vd_pathwriter)
set(BENCH_PEERS vd_pathpeers)
