# The aged-id table beside Abseil's flat hash map (libabsl-dev) from the same ids (peer:absl::flat_hash_map; on four
# threads behind a std::shared_mutex) and the plain array the frame ids used (limit:array).
find_package(absl REQUIRED)
set(BENCH_LIBS vd_base)
set(BENCH_PEERS absl::flat_hash_map)
