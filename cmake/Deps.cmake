# Every outside package the tree builds against, found once here. Imported targets made in the
# top directory are visible in every directory below it; pkg-config ones are made GLOBAL.
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
# zlib: the oracle of the firmware CRC tests and the reference of its benchmark (gSOAP's header
# includes it too).
find_package(ZLIB REQUIRED)

pkg_check_modules(VQ_OSIP2 REQUIRED IMPORTED_TARGET GLOBAL libosip2)
pkg_check_modules(VQ_LIBXML2 REQUIRED IMPORTED_TARGET GLOBAL libxml-2.0)
pkg_check_modules(VQ_MXML REQUIRED IMPORTED_TARGET GLOBAL mxml)
pkg_check_modules(VQ_CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
pkg_check_modules(VQ_AV REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
pkg_check_modules(VQ_AVCODEC REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavutil)
pkg_check_modules(VQ_SWSCALE REQUIRED IMPORTED_TARGET GLOBAL libswscale libavutil)
pkg_check_modules(VQ_TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
# gSOAP with OpenSSL for the cloud service peer; its flags change the layout of struct soap, so
# everything that links it uses the same ones.
pkg_check_modules(VQ_GSOAPSSL REQUIRED IMPORTED_TARGET GLOBAL gsoapssl++)
find_program(VQ_SOAPCPP2 soapcpp2 REQUIRED)
set(VQ_GSOAP_PLUGIN_DIR /usr/share/gsoap/plugin)
# The UI layer's services: the Secret Service client, zip skins, and GDBus for the file manager
# and logind.
pkg_check_modules(VQ_LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
pkg_check_modules(VQ_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
pkg_check_modules(VQ_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
# ALSA for the sound layer's device that plays and captures for people.
if(SOUND_ALSA)
  pkg_check_modules(VQ_ALSA REQUIRED IMPORTED_TARGET GLOBAL alsa)
endif()

if(BENCH)
  find_package(benchmark REQUIRED)
endif()
