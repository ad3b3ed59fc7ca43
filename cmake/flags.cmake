# The compile flags every target of the project carries, as INTERFACE
# targets instead of directory-wide settings, so that a target defined
# anywhere (the fuzz project, the Python module) gets them by linking:
#   depletion_exactness  the floating-point rules and the loop alignment (linked PUBLIC by
#                        depletion::common, so everything built on the
#                        libraries inherits them)
#   depletion_warnings   the warning set (linked PRIVATE by each target, so
#                        it never leaks onto code outside the project)
#   depletion_sanitizers AddressSanitizer and UndefinedBehaviorSanitizer
#                        when DEPLETION_SANITIZE is ON (PUBLIC from common)

option(DEPLETION_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(DEPLETION_WERROR "Turn every compiler warning into an error (CI turns it on)" OFF)

# Results must be the same to the bit on every x86-64 machine: plain IEEE
# double arithmetic, no fused multiply-add, no fast-math, no host tuning.
add_library(depletion_exactness INTERFACE)
target_compile_options(depletion_exactness INTERFACE -ffp-contract=off -fno-fast-math)
# Every loop starts on a 64-byte boundary, so that the speed of the yearly
# well loops does not hang on where an unrelated change of code size moves
# them (without it one such shift cost 8% on the 10^7-well benchmark world).
# The padding is no-ops: the arithmetic, and so every result, stays the same.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-falign-loops=64 depletion_has_align_loops)
if(depletion_has_align_loops)
  target_compile_options(depletion_exactness INTERFACE -falign-loops=64)
endif()

add_library(depletion_warnings INTERFACE)
target_compile_options(depletion_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Clang's -Wconversion also warns about every signed/unsigned index
  # conversion, which GCC's does not: keep one warning set for both.
  target_compile_options(depletion_warnings INTERFACE -Wno-sign-conversion)
endif()
if(DEPLETION_WERROR)
  target_compile_options(depletion_warnings INTERFACE -Werror)
endif()

add_library(depletion_sanitizers INTERFACE)
if(DEPLETION_SANITIZE)
  set(depletion_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(depletion_sanitizers INTERFACE ${depletion_sanitize_flags} -fno-omit-frame-pointer)
  target_link_options(depletion_sanitizers INTERFACE ${depletion_sanitize_flags})
endif()
