// No ready-made tables, and the constants computed at load: what the table
// generator itself is linked with.
#include "render/colourrender.h"
#include "render/colourtone.h"
#include "render/internal.h"

namespace ty::detail {
const readytable kReadyTables[] = {{}};
const int kReadyCount = 0;
const readyset kReadySets[] = {{}};
const int kReadySetCount = 0;
const double greylinear[4] = {0.0, srgbdecode(85 / 255.0), srgbdecode(170 / 255.0), 1.0};
const tones kTones = maketones();
}  // namespace ty::detail
