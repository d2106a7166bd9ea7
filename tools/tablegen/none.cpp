// No ready-made tables: what the table generator itself is linked with.
#include "render/internal.h"

namespace ty::detail {
const prebuilt kPrebuilt[] = {{0, nullptr, 0, nullptr, nullptr}};
const int kPrebuiltCount = 0;
}  // namespace ty::detail
