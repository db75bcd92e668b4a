find_package(OpenSSL REQUIRED)
set(BENCH_LIBS vd_storage)
set(BENCH_PEERS OpenSSL::Crypto)
