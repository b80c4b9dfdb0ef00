# SoapParser::parse over arbitrary answer bodies.
vq_add_fuzzer(NAME soap_parser_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/soap_parser_fuzz.cpp LIBS mac_session)
