# Tests of the build itself, registered by the main CMakeLists.txt.

# Layering: a library must not see the folders of the layers above it or
# beside it. Each test compiles a one-line file that includes a header of a
# forbidden folder with exactly the include directories the library's own
# sources get, and passes only when the compiler cannot find that header.
# (The real sources fail the same way; these tests keep the include roots
# from being widened, say to the project root, without anyone noticing.)
# The probed header is any one of the forbidden folder's: a test input, not
# a source list.
set(depletion_layering
    "common=fields mines simulation driver"
    "fields=mines simulation driver"
    "mines=fields simulation driver"
    "simulation=driver")
foreach(entry IN LISTS depletion_layering)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 lib)
  list(GET parts 1 forbidden)
  separate_arguments(forbidden)
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(includes "$<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>")
  else()
    set(includes "$<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>")
  endif()
  foreach(folder IN LISTS forbidden)
    file(GLOB headers RELATIVE ${DEPLETION_ROOT} ${DEPLETION_ROOT}/${folder}/*.h)
    list(SORT headers)
    list(GET headers 0 header)
    set(probe ${CMAKE_BINARY_DIR}/layering/${lib}_includes_${folder}.cpp)
    file(WRITE ${probe} "#include \"${header}\"\n")
    add_test(NAME layering_${lib}_cannot_include_${folder}
             COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
                     "-I$<JOIN:${includes},;-I>" ${probe}
             COMMAND_EXPAND_LISTS)
    string(REPLACE "." "\\." pattern "${header}")
    set_tests_properties(layering_${lib}_cannot_include_${folder} PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}('| file not found|: No such file)"
      LABELS build)
  endforeach()
endforeach()

# The install rule: the installed program runs on its own.
add_test(NAME install_rule
         COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                 -DPREFIX=${CMAKE_BINARY_DIR}/install-test
                 -DEXPECTED=${DEPLETION_VERSION_STRING}
                 -P ${CMAKE_CURRENT_LIST_DIR}/install_test.cmake)
set_tests_properties(install_rule PROPERTIES LABELS build)
