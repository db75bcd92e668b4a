# No library converts between these pixel layouts with the same rounding rules: the peer is a plain per-pixel
# loop that computes each rule with arithmetic (peer:naive).
set(BENCH_LIBS vd_image)
set(BENCH_PEERS)
