// The built-in driver lists, in the order automatic initialisation tries them.
#include "tylib.h"

const ty_driver *const ty_drivers[] = {&stdout_d, &stderr_d, nullptr};

const ty_kbddriver *const ty_kbddrivers[] = {&kbd_stdin_d, nullptr};

const ty_mousedriver *const ty_mousedrivers[] = {nullptr};
