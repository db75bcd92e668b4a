# The chunks come from the model tests' chunk writers, which need no test framework. The limit of reading a
# chunk is copying its bytes: memcpy from the C library (peer:memcpy). Mesh reduction runs beside meshoptimizer's
# simplifier (peer:meshopt).
if(NOT TARGET vd_bench_model_chunks)
  add_library(vd_bench_model_chunks STATIC ${PROJECT_SOURCE_DIR}/tests/Engine/Model/ModelFixtureChunks.cpp)
  target_include_directories(vd_bench_model_chunks PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vd_bench_model_chunks PUBLIC vd_model)
endif()
find_package(meshoptimizer REQUIRED)
# The character views' crowd runs through the agent views.
set(BENCH_LIBS vd_model vd_bench_model_chunks vd_agentview)
set(BENCH_PEERS meshoptimizer::meshoptimizer)
