vq_add_fuzzer(NAME textcodec_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcodec_fuzz.cpp LIBS TextCodec)
