# Compiler settings shared by every target of the project.
add_library(ty_warnings INTERFACE)
target_compile_options(ty_warnings INTERFACE -Wall -Wextra)

add_library(ty_sanitize INTERFACE)
if(TY_SANITIZE)
  target_compile_options(ty_sanitize INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(ty_sanitize INTERFACE -fsanitize=address,undefined)
endif()
