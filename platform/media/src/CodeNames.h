// Names of result codes: one case per code, the code's own name as text.
#pragma once

#define VQ_MEDIA_NAME_CASE(code)                                                                                       \
    case code:                                                                                                         \
        return #code;
