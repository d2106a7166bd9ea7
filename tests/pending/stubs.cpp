// Temporary stand-ins for symbols of branches that have not landed yet.
#include "tylib.h"

ty_renderparams ty_defrenderparams = {0, 0, 1.0f, 2, 0, 0};
