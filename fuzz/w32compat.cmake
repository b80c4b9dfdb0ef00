vq_add_fuzzer(NAME w32_inet_addr_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/w32_inet_addr_fuzz.cpp LIBS W32Compat)
