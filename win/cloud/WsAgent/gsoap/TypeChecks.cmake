# Run over the generated serializers (cmake -DFILE=soapC.cpp -P TypeChecks.cmake).
# gSOAP 2.8 reads a structure whatever xsi:type it carries; the service's schema has every
# structured element name its type. So each structure reader hands its expected type to the
# element check (a mismatch fails the call with SOAP_TYPE), and the device list's items, its
# arrayType included, are expected as ":DeviceInfo", the runtime's pattern for any prefix.
file(READ ${FILE} code)

function(edit_once from to)
  string(FIND "${code}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "TypeChecks: not in ${FILE}: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" code "${code}")
  set(code "${code}" PARENT_SCOPE)
endfunction()

foreach(type ns1__ErrorInfo ns1__Bulletin ns1__UserConfigInfo ns1__SipServer ns1__StunServer ns1__DeviceInfo
             DeviceInfo)
  set(head "* SOAP_FMAC4 soap_in_${type}(struct soap *soap, const char *tag, struct ${type} *a, const char *type)\n{")
  string(FIND "${code}" "${head}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "TypeChecks: no reader of ${type} in ${FILE}")
  endif()
  string(SUBSTRING "${code}" 0 ${at} before)
  string(SUBSTRING "${code}" ${at} -1 after)
  set(check "soap_element_begin_in(soap, tag, 0, NULL)")
  string(FIND "${after}" "${check}" first)
  if(first EQUAL -1)
    message(FATAL_ERROR "TypeChecks: the reader of ${type} has no element check")
  endif()
  string(LENGTH "${check}" length)
  math(EXPR rest "${first} + ${length}")
  string(SUBSTRING "${after}" 0 ${first} reader_head)
  string(SUBSTRING "${after}" ${rest} -1 reader_tail)
  set(code "${before}${reader_head}soap_element_begin_in(soap, tag, 0, type)${reader_tail}")
endforeach()

edit_once("soap_in_PointerToUserDeviceList(soap, \"UserDeviceList\", &a->UserDeviceList, \"DeviceInfo\")"
          "soap_in_PointerToUserDeviceList(soap, \"UserDeviceList\", &a->UserDeviceList, \":DeviceInfo\")")
edit_once("soap_in_PointerToDeviceInfo(soap, NULL, a->__ptrItem + i, \"DeviceInfo\")"
          "soap_in_PointerToDeviceInfo(soap, NULL, a->__ptrItem + i, \":DeviceInfo\")")
edit_once("soap_in_PointerToDeviceInfo(soap, NULL, p, \"DeviceInfo\")"
          "soap_in_PointerToDeviceInfo(soap, NULL, p, \":DeviceInfo\")")

file(WRITE ${FILE} "${code}")
