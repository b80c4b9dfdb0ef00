// An events interface as data (name, dispid and parameter kinds of each event), and firing an
// event through a connection point with the arguments checked against it. Text arguments are
// given in ANSI and reach the sinks as BSTRs converted from the current code page.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "com/ConnectionPoint.h"

namespace vq::com {

struct EventEntry {
    std::string name;
    DISPID dispid = 0;
    std::vector<VARTYPE> params;
};

class VQ_COM_API EventTable {
public:
    explicit EventTable(std::vector<EventEntry> entries) : entries_(std::move(entries)) {}
    const std::vector<EventEntry>& Entries() const { return entries_; }
    const EventEntry* Find(DISPID id) const;
    const EventEntry* Find(std::string_view name) const; // without regard to case

private:
    std::vector<EventEntry> entries_;
};

// One argument of an event, as the firing code has it.
struct EventArg {
    VARTYPE kind = VT_EMPTY;
    LONG l = 0;
    const char* ansi = nullptr; // VT_BSTR
    void* ref = nullptr;        // by-reference kinds
    static EventArg Long(LONG v) { return {VT_I4, v, nullptr, nullptr}; }
    static EventArg Short(SHORT v) { return {VT_I2, v, nullptr, nullptr}; }
    static EventArg Bool(bool v) { return {VT_BOOL, v ? VARIANT_TRUE : VARIANT_FALSE, nullptr, nullptr}; }
    static EventArg Scode(SCODE v) { return {VT_ERROR, v, nullptr, nullptr}; }
    static EventArg Text(const char* v) { return {VT_BSTR, 0, v, nullptr}; }
    static EventArg ShortRef(SHORT* v) { return {VT_I2 | VT_BYREF, 0, nullptr, v}; }
    static EventArg TextRef(BSTR* v) { return {VT_BSTR | VT_BYREF, 0, nullptr, v}; }
    static EventArg BoolRef(VARIANT_BOOL* v) { return {VT_BOOL | VT_BYREF, 0, nullptr, v}; }
};

// DISP_E_MEMBERNOTFOUND for an event the table lacks, DISP_E_BADPARAMCOUNT or
// DISP_E_TYPEMISMATCH when the arguments do not fit it (nothing is fired then); else S_OK.
VQ_COM_API HRESULT FireEvent(const EventTable& table, ConnectionPoint& point, DISPID id,
                             std::initializer_list<EventArg> args);

} // namespace vq::com
