find_package(OpenSSL REQUIRED)
set(BENCH_LIBS vd_storage vd_net)
set(BENCH_PEERS OpenSSL::Crypto)
