# The path module answers the agents' obstacle queries, as in the client. Box2D (libbox2d-dev) moves the same agents
# as sensor circles beside the agent moves.
find_package(box2d REQUIRED)
set(BENCH_LIBS vd_agent vd_path)
set(BENCH_PEERS box2d::box2d)
