# WsAgent's exchange with the gSOAP cloud service peer, beside a libcurl POST of the same request.
pkg_check_modules(VQ_LIBCURL REQUIRED IMPORTED_TARGET libcurl)
vq_add_bench(NAME wsagent_exchange_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wsagent_exchange_bench.cpp
  LIBS WsAgent cloudsvc_harness PkgConfig::VQ_LIBCURL)
