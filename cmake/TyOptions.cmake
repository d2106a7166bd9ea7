# Compiler settings shared by every target of the project.
add_library(ty_warnings INTERFACE)
target_compile_options(ty_warnings INTERFACE -Wall -Wextra)

add_library(ty_sanitize INTERFACE)
if(TY_SANITIZE)
  target_compile_options(ty_sanitize INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(ty_sanitize INTERFACE -fsanitize=address,undefined)
endif()

# The companion libraries (libtyimage, libtyfont) are the only parts that need
# the C++ runtime (the programs are C, libty12 uses none of it). Loading the
# shared one costs a start about half a millisecond; linked in, with none of
# its symbols exported (nothing of C++ crosses their C interfaces), a process
# loads only what it calls. OFF links the shared runtime, as distributions may
# prefer.
option(TY_STATIC_CXX_RUNTIME "Link the C++ runtime into the companion libraries" ON)
add_library(ty_cxxruntime INTERFACE)
if(TY_STATIC_CXX_RUNTIME AND NOT TY_SANITIZE)
  target_link_options(ty_cxxruntime INTERFACE -static-libstdc++ -static-libgcc
    -Wl,--exclude-libs,ALL)
endif()
