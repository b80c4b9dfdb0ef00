vq_add_bench(NAME fifolist_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/fifolist_bench.cpp LIBS win_control_engine)
