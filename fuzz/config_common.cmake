vq_add_fuzzer(NAME config_textcheck_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_textcheck_fuzz.cpp LIBS win_config_common)
