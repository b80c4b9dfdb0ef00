vq_add_bench(NAME media_receive_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_receive_bench.cpp LIBS mac_session)
