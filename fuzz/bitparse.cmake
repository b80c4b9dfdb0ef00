vq_add_fuzzer(NAME bitparse_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitparse_fuzz.cpp LIBS BitParse)
