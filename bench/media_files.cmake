pkg_check_modules(VQ_BENCH_TJ REQUIRED IMPORTED_TARGET libturbojpeg)
vq_add_bench(NAME media_files_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_files_bench.cpp
  LIBS AVIFile JpegSave vq_mediaclips PkgConfig::VQ_BENCH_TJ)
