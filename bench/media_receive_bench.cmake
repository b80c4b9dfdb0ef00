# The receiver's in-process path and the header decryption, each beside its reference.
find_package(OpenSSL REQUIRED)
vq_add_bench(NAME media_receive_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_receive_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchRatio.cpp
  LIBS mac_session OpenSSL::Crypto)
