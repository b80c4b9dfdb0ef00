/*
 * Defines the empty event sink map that PropertyHost declares in its class.
 */
#include "PagesRig.h"

namespace pagestest {

BEGIN_EVENTSINK_MAP(PropertyHost, CDialog)
END_EVENTSINK_MAP()

} // namespace pagestest
