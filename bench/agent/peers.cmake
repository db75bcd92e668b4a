# The path module answers the agents' obstacle queries, as in the client.
set(BENCH_LIBS vd_agent vd_path)
