# The program's libraries, one per subsystem, used by the main project and
# by the fuzz project (fuzz/CMakeLists.txt). Dependencies point one way:
#   driver -> simulation -> fields, mines -> common
#
# Include roots enforce that layering in the build: every library's sources
# and headers are included as "<library>/<file>.h", and the only include
# directory a library exposes is a generated folder holding one link,
# <build>/include/<library>/<library> -> <source>/<library>. A library sees
# its own folder and, through target_link_libraries, the folders of what it
# depends on, never the project root: "driver/..." included from fields/
# is a missing file, and the build fails. (The layering tests registered in
# the main CMakeLists.txt check that this stays so.)
#
# Before including this file a project may set
#   DEPLETION_LIBRARY_OPTIONS  extra compile options for the libraries' own
#                              sources (the fuzz project's coverage flag)
#   DEPLETION_VERSION_STRING   what --version prints (default: the project's
#                              version)
# and must have included flags.cmake.
#
# The source lists are explicit: one list per library, one file per line, in
# alphabetical order. A new or renamed .cpp file goes into its list.

get_filename_component(DEPLETION_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
if(NOT DEFINED DEPLETION_VERSION_STRING)
  set(DEPLETION_VERSION_STRING ${PROJECT_VERSION})
endif()

set(fields_sources
    fields/capacity.cpp
    fields/field_discovery.cpp
    fields/field_projection.cpp
    fields/field_resource_step.cpp
    fields/field_step.cpp
    fields/field_year_end.cpp
    fields/well_ageing.cpp
    fields/well_drilling.cpp
    fields/well_profile.cpp
    fields/well_reopening.cpp
    fields/well_runs.cpp
    fields/well_shut_in.cpp
    fields/wells_target.cpp
)

set(mines_sources
    mines/mine_closure.cpp
    mines/mine_opening.cpp
    mines/mine_profile.cpp
    mines/mine_step.cpp
    mines/mine_upgrade.cpp
    mines/new_mine_size.cpp
    mines/reserve_update.cpp
)

set(simulation_sources
    simulation/demand.cpp
    simulation/disruptions.cpp
    simulation/resource_slots.cpp
    simulation/run_simulation.cpp
    simulation/tables.cpp
    simulation/text_line.cpp
    simulation/year_loop.cpp
)

# The driver's library: everything of the command line but main() itself,
# so that the tests (and the fuzz targets) can call the writers.
set(driver_sources
    driver/aggregate_tables.cpp
    driver/aggregate_writer.cpp
    driver/atomic_file.cpp
    driver/batch.cpp
    driver/edits.cpp
    driver/inputs.cpp
    driver/interaction.cpp
    driver/paths.cpp
    driver/raw_outputs.cpp
    driver/run.cpp
    driver/run_folder.cpp
    driver/sample_run.cpp
    driver/sha256.cpp
    driver/table_writer.cpp
)

# depletion_include_root(TARGET SCOPE FOLDER)
# Gives TARGET the include root that holds only FOLDER of the source tree,
# so that its files are included as "FOLDER/file.h".
function(depletion_include_root target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${DEPLETION_ROOT}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# common: header-only records and helpers the field and mine models share.
add_library(common INTERFACE)
add_library(depletion::common ALIAS common)
depletion_include_root(common INTERFACE common)
target_link_libraries(common INTERFACE depletion_exactness depletion_sanitizers)

# depletion_library(NAME DEPENDENCIES...)
# A static library from ${NAME}_sources that links the given depletion::
# libraries publicly.
function(depletion_library name)
  list(TRANSFORM ${name}_sources PREPEND ${DEPLETION_ROOT}/ OUTPUT_VARIABLE sources)
  add_library(${name} STATIC ${sources})
  add_library(depletion::${name} ALIAS ${name})
  depletion_include_root(${name} PUBLIC ${name})
  target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE depletion_warnings)
  if(DEPLETION_LIBRARY_OPTIONS)
    target_compile_options(${name} PRIVATE ${DEPLETION_LIBRARY_OPTIONS})
  endif()
endfunction()

depletion_library(fields depletion::common)
depletion_library(mines depletion::common)
depletion_library(simulation depletion::fields depletion::mines depletion::common)
depletion_library(driver depletion::simulation)
# A standard library without a floating-point std::to_chars (libc++ 13, the
# WebAssembly build's on Debian 12) gets the edits' printf-based shortest
# number text instead, which writes the same text (tests/driver checks it).
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <charconv>
int main() { char b[32]; return std::to_chars(b, b + 32, 0.5).ptr == b; }"
  depletion_has_float_to_chars)
if(NOT depletion_has_float_to_chars)
  target_compile_definitions(driver PRIVATE DEPLETION_NO_FLOAT_TO_CHARS)
endif()
# What --version prints; public because the tests compare against it.
target_compile_definitions(driver PUBLIC DEPLETION_VERSION="${DEPLETION_VERSION_STRING}")

# depletion_program(NAME): the command-line program, driver/main.cpp.
function(depletion_program name)
  add_executable(${name} ${DEPLETION_ROOT}/driver/main.cpp)
  target_link_libraries(${name} PRIVATE depletion::driver depletion_warnings)
endfunction()
