# The controls' layout, lists and mark-up text; the camera over the terrain of the default map; the in-game view's
# frame on the OpenGL ES device over a map from the map's writers.
set(BENCH_LIBS vd_controls vd_ui vd_terrain vd_graphics vd_terrainwriter)
