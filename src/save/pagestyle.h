// The head of a saved page.
#pragma once
#include "drivers/pagebuffer.h"
#include "tylib.h"

namespace ty::detail {

// Writes the format's head; the pure HTML format's names the face, size and
// line height of the context's glyph model in the style of its PRE element.
void puthead(PageBuffer &out, const ty_format *format, const ty_context *c);

}  // namespace ty::detail
