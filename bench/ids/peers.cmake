# The aged-id table beside the id manager under a lock that the graphics core's ids used before (peer:locked)
# and the plain array the frame ids used (limit:array).
set(BENCH_LIBS vd_base)
