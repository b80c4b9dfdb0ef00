# URL loading over libcurl, delivered on a run loop.
pkg_check_modules(VQ_CURL REQUIRED IMPORTED_TARGET libcurl)
add_library(vq_urlload STATIC ${CMAKE_CURRENT_LIST_DIR}/src/UrlLoader.cpp ${CMAKE_CURRENT_LIST_DIR}/src/UrlAuth.cpp)
target_include_directories(vq_urlload PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(vq_urlload PUBLIC vq_foundation vq_digest PRIVATE PkgConfig::VQ_CURL vq_crypto)

vq_add_gtest(NAME urlload_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/UrlLoaderTest.cpp LIBS vq_urlload
  LABELS unit)
