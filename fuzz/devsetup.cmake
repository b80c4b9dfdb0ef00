vq_add_fuzzer(NAME devsetup_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/devsetup_reply_fuzz.cpp
  LIBS devsetup_lan win_config_common)
