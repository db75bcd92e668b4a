# The chunks come from the model's chunk writers. The limit of reading a chunk is copying its bytes: memcpy from the
# C library (peer:memcpy). Mesh reduction runs beside meshoptimizer's simplifier (peer:meshopt), skeletal animation
# beside Cal3D's mixer (peer:cal3d, libcal3d12-dev).
find_package(meshoptimizer REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAL3D REQUIRED IMPORTED_TARGET cal3d)
# The undefined-behaviour vptr check refers to the type information of the classes it checks, which Cal3D's
# library does not export: that file would not link.
if(VANDREL_SANITIZE)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ModelAnimBench.cpp PROPERTIES COMPILE_OPTIONS
                              -fno-sanitize=vptr)
endif()
# The character views' crowd runs through the agent views.
set(BENCH_LIBS vd_model vd_modelwriter vd_agentview)
set(BENCH_PEERS meshoptimizer::meshoptimizer PkgConfig::CAL3D)
