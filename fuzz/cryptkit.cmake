vq_add_fuzzer(NAME cryptkit_scramble_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cryptkit_scramble_fuzz.cpp LIBS CryptKit)
