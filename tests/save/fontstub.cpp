// Temporary stand-ins for the three fonts the formats name, until the font set lands.
#include "tylib.h"

namespace {
unsigned char stubdata[256 * 16];
}

const ty_font ty_font16 = {stubdata, 16, "stub 16", "stub16"};
const ty_font ty_fontline = {stubdata, 8, "stub line", "stubline"};
const ty_font ty_fontcourier = {stubdata, 16, "stub courier", "stubcourier"};
