// The skin kit: skin windows over W32Compat windows, their control trees built from skin files.
#pragma once

#include "skin/Controls.h"
#include "skin/DialogBuilder.h"
#include "skin/HitTest.h"
#include "skin/MenuWnd.h"
#include "skin/PaintManager.h"
#include "skin/SkinCheck.h"
#include "skin/SkinReader.h"
#include "skin/WindowWnd.h"
