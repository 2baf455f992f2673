// The acquisition objects of an I/O component: front parameters, scanner parameters and the
// camera-card object.
#pragma once

#include "mview/pxtwain.h"
#include "mview/pxxAcquire.h"
#include "mview/pxxDCIM.h"
