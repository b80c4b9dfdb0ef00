# The receiver over loopback UDP beside a bare recvmmsg loop on the same socket setup.
vq_add_bench(NAME media_udp_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_udp_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchRatio.cpp
  LIBS mac_session)
