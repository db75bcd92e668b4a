# The limit for queueing is copying the same bytes: memcpy from the C library (peer:memcpy).
# The OpenGL ES 3 back end beside plain GL calls on the same context (peer:gl).
# The effects' model file comes from the model's chunk writers; the pregame's figures from composite content.
set(BENCH_LIBS vd_graphics vd_agentview vd_modelwriter vd_ui vd_compositewriter)
# Matrices beside GLM (libglm-dev, header only; peer:glm).
find_package(glm REQUIRED)
set(BENCH_PEERS glm::glm)
# The world map's satellite fog beside stb_dxt (libstb-dev, a header: its implementation is compiled into the
# benchmark; peer:stb_dxt).
# The world map's frontier beside GDAL's contour tracer (libgdal-dev; peer:gdal).
find_package(GDAL CONFIG REQUIRED)
list(APPEND BENCH_PEERS GDAL::GDAL)
