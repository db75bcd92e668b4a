# The agent views pick under the pointer; their bodies come from the model's chunk writers. A binary of its own: the
# in-game view's benchmark starts the agent views in the ui binary.
set(BENCH_LIBS vd_model vd_modelwriter vd_agentview)
