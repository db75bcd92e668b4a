find_package(OpenSSL REQUIRED)
set(BENCH_LIBS vd_storage vd_net vd_char_cli)
set(BENCH_PEERS OpenSSL::Crypto)
