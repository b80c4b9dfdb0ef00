// What the window framework library exports.
#pragma once

#define VQ_WND_API __attribute__((visibility("default")))
#define VQ_WND_C_API extern "C" VQ_WND_API
