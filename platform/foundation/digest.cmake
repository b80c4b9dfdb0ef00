# Digest and basic authentication shared by the URL loader and the SIP user agent.
add_library(vq_digest STATIC ${CMAKE_CURRENT_LIST_DIR}/src/Digest.cpp)
target_include_directories(vq_digest PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(vq_digest PRIVATE vq_crypto)

vq_add_gtest(NAME digest_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/DigestTest.cpp LIBS vq_digest LABELS unit)
