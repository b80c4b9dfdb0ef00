#pragma once
// libosip2 set up once per process, for every user of its parser: its tables, and its trace
// output, which stays off (it prints every parse error of peer input) unless the setting
// VQ_SIP_TRACE asks for it on standard error.
namespace vq::sip {

void initParser();

} // namespace vq::sip
