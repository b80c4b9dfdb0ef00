# SoapParser::parse on device-list answers of 1, 100 and 1000 cameras, beside libxml2's bare parse.
pkg_check_modules(VQ_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
vq_add_bench(NAME soap_parse_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/soap_parse_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchRatio.cpp
  LIBS mac_session PkgConfig::VQ_LIBXML2)
