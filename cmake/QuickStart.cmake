# How a program that scripts start many times is linked, so that the dynamic loader has
# as little to do as the libraries it must load allow (memvista-report: libmount, which
# brings libblkid, libselinux and libpcre2 along, and the C library):
# - the C++ runtime is linked into the program: two libraries fewer to map and bind;
# - the two rounding-mode calls that the runtime's number formatting makes come from the
#   C library's static math archive, so the math library is not loaded for them either
#   (--as-needed leaves out a library that nothing asks for);
# - every symbol is bound at start (-z now): one pass over the relocations instead of a
#   trip through the lazy binder for every first call, and the table of bound addresses
#   read-only afterwards;
# - relative relocations in the packed form (DT_RELR) where the linker can write it.
# The sanitizer and fuzzing builds keep the ordinary links their runtimes expect.
#
# The static archives are named at the end of the link line (the directory's standard
# libraries), after every object that may ask for them; the call sets that for the whole
# directory it is made in, so it belongs in a folder whose only program is this one.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" MEMVISTA_LINKER_HAS_RELR)

macro(memvista_link_for_quick_start target)
  if(NOT MEMVISTA_SANITIZE AND NOT MEMVISTA_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc "LINKER:--as-needed" "LINKER:-z,now")
    if(MEMVISTA_LINKER_HAS_RELR)
      target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs")
    endif()
    set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES} -Wl,--push-state,-Bstatic,-lstdc++,-lm,--pop-state")
  endif()
endmacro()
