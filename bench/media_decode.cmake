pkg_check_modules(VQ_BENCH_SWS REQUIRED IMPORTED_TARGET libavutil libswscale)
vq_add_bench(NAME media_decode_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_decode_bench.cpp
  LIBS VDecode vq_mediaclips PkgConfig::VQ_BENCH_SWS)
