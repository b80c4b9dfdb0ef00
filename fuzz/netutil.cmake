vq_add_fuzzer(NAME netutil_raw_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/netutil_raw_fuzz.cpp LIBS NetUtil)
