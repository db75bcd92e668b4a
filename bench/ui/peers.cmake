# The controls' layout, lists and mark-up text; the camera over the terrain of the default map.
set(BENCH_LIBS vd_controls vd_ui vd_terrain)
