/*
 * Frees what a handle owns, its device buffer and then its mutex, and looks up stored request
 * items, giving null for an absent one.
 */
#include "HandleRecord.h"

#include "DeviceList.h"

namespace cloudacct {

RemoteServiceRecord::~RemoteServiceRecord() {
    freeDeviceList(*this);
    if (mutex) CloseHandle(mutex);
}

const char* RemoteServiceRecord::request(uint32_t field) const {
    auto found = requests.find(field);
    return found != requests.end() ? found->second.c_str() : nullptr;
}

} // namespace cloudacct
