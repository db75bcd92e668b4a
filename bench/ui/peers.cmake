# The controls' layout, lists and mark-up text; the camera over the terrain of the default map; the in-game view's
# frame on the OpenGL ES device over a map from the map's writers.
set(BENCH_LIBS vd_controls vd_ui vd_terrain vd_graphics vd_terrainwriter)
# The world map's tags: 877 synthetic maps spread over world 2 on a grid of 31 columns, of types 0, 2 and 5 in turn
# (the program's own tables place no map in any world).
set(types 0 2 5)
set(missions "table MissionClientData s_missionClientData 31 877\n")
foreach(i RANGE 876)
  math(EXPR x "100 + (${i} % 31) * 190")
  math(EXPR y "100 + (${i} / 31) * 150")
  math(EXPR kind "${i} % 3")
  list(GET types ${kind} type)
  string(APPEND missions "{0 2 0 ${type} 0 0 1 8 1 8 0 4 1 20 0 877 ${x} ${y} 4*0 4*0 0 0 0 100298 100298}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/generated/BenchUiMissions.txt "${missions}")
set(BENCH_CONST_TABLES ${CMAKE_BINARY_DIR}/generated/BenchUiMissions.txt)
