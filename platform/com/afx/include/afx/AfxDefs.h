// Messages, styles and ids of dialogs and property sheets that the window layer below does not name.
#pragma once

#include "comwnd/Wnd.h"

#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110u
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef BM_CLICK
#define BM_CLICK 0x00F5u
#endif
#ifndef WS_TABSTOP
#define WS_TABSTOP 0x00010000u
#endif
#ifndef WS_GROUP
#define WS_GROUP 0x00020000u
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
#endif
#ifndef THREAD_PRIORITY_NORMAL
#define THREAD_PRIORITY_NORMAL 0
#endif
#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004u
#endif

// A property sheet's own children.
#define ID_APPLY_NOW 0x3021
#define AFX_IDC_TAB_CONTROL 0x3020
