vq_add_fuzzer(NAME com_registry_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/com_registry_fuzz.cpp LIBS vq_com)
