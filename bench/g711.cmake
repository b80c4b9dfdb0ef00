pkg_check_modules(VQ_BENCH_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
vq_add_bench(NAME g711_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/g711_bench.cpp LIBS Audio PkgConfig::VQ_BENCH_AVCODEC)
