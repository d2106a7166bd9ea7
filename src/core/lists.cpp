// The built-in driver lists, in the order automatic initialisation tries them.
#include "tylib.h"

const ty_driver *const ty_drivers[] = {&tty_d, &os2vio_d, &stdout_d, &stderr_d, nullptr};

const ty_kbddriver *const ty_kbddrivers[] = {&kbd_tty_d, &kbd_os2_d, &kbd_stdin_d, nullptr};

const ty_mousedriver *const ty_mousedrivers[] = {&mouse_tty_d, &mouse_os2_d, nullptr};
