# The limit for queueing is copying the same bytes: memcpy from the C library (peer:memcpy).
# The OpenGL ES 3 back end beside plain GL calls on the same context (peer:gl).
# The effects' model file comes from the model tests' chunk writers (the library bench/model/peers.cmake makes,
# read first).
set(BENCH_LIBS vd_graphics vd_agentview vd_bench_model_chunks)
# Matrices beside GLM (libglm-dev, header only; peer:glm).
find_package(glm REQUIRED)
set(BENCH_PEERS glm::glm)
