# gSOAP 2.8 for the cloud account service: soapcpp2 turns a header of ours into the serializers
# and the client stub or server skeleton at build time. Everything that includes stdsoap2.h is
# built with exactly the flags of `pkg-config --cflags gsoapssl++` (they change the layout of
# struct soap) and linked with gsoapssl++; the package, soapcpp2 and the plug-in folder are found
# in cmake/Deps.cmake.

# vq_gsoap_binding(TARGET target HEADER header.h SIDE client|server [EDIT script.cmake])
# Adds to target the code soapcpp2 makes from header (its own output folder), gSOAP's HTTP Digest
# plug-in with the files it needs (httpda.c, smdevp.c, threads.c, compiled as C++), and the
# include folders, flags and libraries, also for whatever links target. An EDIT script runs over
# the generated serializers (cmake -DFILE=soapC.cpp -P script) before they are compiled.
function(vq_gsoap_binding)
  cmake_parse_arguments(G "" "TARGET;HEADER;SIDE;EDIT" "" ${ARGN})
  if(G_SIDE STREQUAL "client")
    set(side_flag -C)
    set(side_file soapClient.cpp)
  elseif(G_SIDE STREQUAL "server")
    set(side_flag -S)
    set(side_file soapServer.cpp)
  else()
    message(FATAL_ERROR "vq_gsoap_binding: SIDE must be client or server")
  endif()
  get_filename_component(header ${G_HEADER} ABSOLUTE)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${G_TARGET}_gsoap)
  set(edit_command "")
  set(edit_script "")
  if(G_EDIT)
    get_filename_component(edit_script ${G_EDIT} ABSOLUTE)
    set(edit_command COMMAND ${CMAKE_COMMAND} -DFILE=${gen}/soapC.cpp -P ${edit_script})
  endif()
  add_custom_command(
    OUTPUT ${gen}/soapC.cpp ${gen}/${side_file} ${gen}/soapH.h ${gen}/soapStub.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${VQ_SOAPCPP2} ${side_flag} -L -x -w -d ${gen} ${header} > ${gen}/soapcpp2.log 2>&1
    ${edit_command}
    DEPENDS ${header} ${edit_script}
    COMMENT "soapcpp2 ${G_HEADER}")

  # gSOAP's generated code and plug-ins are not ours to keep warning-free. The runtime library calls
  # back into the generated code by name, so that code keeps default visibility (a shared library
  # that holds a binding chooses its exports with a version script).
  set(plugins ${VQ_GSOAP_PLUGIN_DIR}/httpda.c ${VQ_GSOAP_PLUGIN_DIR}/smdevp.c ${VQ_GSOAP_PLUGIN_DIR}/threads.c)
  set_source_files_properties(${plugins} PROPERTIES LANGUAGE CXX)
  set_source_files_properties(${plugins} PROPERTIES COMPILE_OPTIONS "-w")
  set_source_files_properties(${gen}/soapC.cpp ${gen}/${side_file} PROPERTIES COMPILE_OPTIONS "-w;-fvisibility=default")
  target_sources(${G_TARGET} PRIVATE ${gen}/soapC.cpp ${gen}/${side_file} ${plugins})
  target_include_directories(${G_TARGET} PUBLIC ${gen} ${VQ_GSOAP_PLUGIN_DIR})
  target_link_libraries(${G_TARGET} PUBLIC PkgConfig::VQ_GSOAPSSL OpenSSL::SSL OpenSSL::Crypto)
endfunction()
