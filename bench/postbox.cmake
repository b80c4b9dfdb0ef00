vq_add_bench(NAME postbox_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/postbox_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchRatio.cpp
  LIBS PostBox)
