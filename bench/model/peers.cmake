# The chunks come from the model's chunk writers. The limit of reading a chunk is copying its bytes: memcpy from the
# C library (peer:memcpy). Mesh reduction runs beside meshoptimizer's simplifier (peer:meshopt).
find_package(meshoptimizer REQUIRED)
# The character views' crowd runs through the agent views.
set(BENCH_LIBS vd_model vd_modelwriter vd_agentview)
set(BENCH_PEERS meshoptimizer::meshoptimizer)
