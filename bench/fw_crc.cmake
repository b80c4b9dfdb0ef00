# The firmware image CRC beside zlib's crc32 of the same 32 MB.
find_package(ZLIB REQUIRED)
vq_add_bench(NAME fw_crc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/fw_crc_bench.cpp LIBS mac_fwimage ZLIB::ZLIB)
