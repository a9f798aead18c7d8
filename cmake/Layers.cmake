# Each library of src/ is a layer that sees only itself and the layers below
# it. A layer's include root holds one link named after its folder, so
# "accounting/x.h" resolves only for libraries that link loom_accounting;
# an include of a layer above fails to build. The include roots are made
# below LOOM_LAYER_ROOT (cmake/Pgo.cmake moves it out of the build tree).
if(NOT LOOM_LAYER_ROOT)
  set(LOOM_LAYER_ROOT ${PROJECT_BINARY_DIR}/layers)
endif()
function(loom_layer target folder)
  cmake_parse_arguments(LAYER "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${target} STATIC ${LAYER_SOURCES})
  set(root ${LOOM_LAYER_ROOT}/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${LAYER_DEPENDS})
endfunction()
