#include "SurfaceRig.h"
