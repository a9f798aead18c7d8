# Profile-guided optimisation with gcc (bench/pgo.sh makes both builds).
#
#   -DLOOM_PGO=generate   instrumented build: each run adds its counts to the
#                         .gcda files in LOOM_PGO_DIR (default <build>/pgo-profile)
#   -DLOOM_PGO=use -DLOOM_PGO_DIR=DIR
#                         optimised build with the profile in DIR
#
# The .gcda files are named after the object files' paths below the build
# tree (-fprofile-prefix-path), so a profile made in one build directory
# serves a build in another, as long as both are configured alike.
# The instrumented program counts on several threads: the counters are
# updated atomically, or the profile comes out inconsistent.
#
# gcc checks each function's profile against the names of the files its
# lines come from. The headers of the layers are reached through include
# roots made by cmake/Layers.cmake, which lie in the build tree; here they
# lie beside the profile instead, so that both builds see the same names.
#
# A profile older than the source it is used with must not fail the build:
# gcc makes a function whose source changed (-Wcoverage-mismatch) an error
# even without -Werror. It stays a warning, as does a function without a
# profile (-Wmissing-profile, and "Missing counts for called function",
# which no option names): such a function is compiled as without a profile,
# the warning names it, and bench/pgo.sh, which makes the profile from the
# same source, fails when its optimised build prints one. The optimised
# build takes no -Werror (LOOM_WERROR) either: the profile decides what is
# inlined, and with it what the flow-based warnings see; CI's builds are
# the ones that hold the source free of warnings.
#
# Functions the training never ran are optimised for speed as without a
# profile, not for size (-fprofile-partial-training): the training cannot
# cover every configuration, log format and history query.
#
# The optimised build links with link-time optimisation
# (CMAKE_INTERPROCEDURAL_OPTIMIZATION, unless it is given): with the profile
# it inlines the hot calls across the layers' libraries. Alone, it gave
# nothing measurable.
#
# LOOM_PGO_DIR/profile.id, written by bench/pgo.sh, names the profile; a
# new one changes the compile flags, so every object is built again with it.
set(LOOM_PGO "" CACHE STRING "Profile-guided optimisation with gcc: generate, use or empty (off)")
set_property(CACHE LOOM_PGO PROPERTY STRINGS "" generate use)
set(LOOM_PGO_DIR "" CACHE PATH "Where LOOM_PGO=generate writes the profile and use reads it")

if(LOOM_PGO)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "LOOM_PGO is made for gcc; ${CMAKE_CXX_COMPILER_ID} is not supported. "
      "Configure with gcc (CXX=g++) or without LOOM_PGO.")
  endif()
  set(pgo_prefix -fprofile-prefix-path=${PROJECT_BINARY_DIR})
  if(LOOM_PGO STREQUAL "generate")
    if(NOT LOOM_PGO_DIR)
      set(LOOM_PGO_DIR ${PROJECT_BINARY_DIR}/pgo-profile CACHE PATH "" FORCE)
    endif()
    file(MAKE_DIRECTORY ${LOOM_PGO_DIR})
    set(LOOM_LAYER_ROOT ${LOOM_PGO_DIR}/layers)
    add_compile_options(-fprofile-generate -fprofile-update=atomic
      -fprofile-dir=${LOOM_PGO_DIR} ${pgo_prefix})
    add_link_options(-fprofile-generate)
    message(STATUS "PGO: instrumented build, profile into ${LOOM_PGO_DIR}")
  elseif(LOOM_PGO STREQUAL "use")
    file(GLOB pgo_counts ${LOOM_PGO_DIR}/*.gcda)
    if(NOT LOOM_PGO_DIR OR NOT pgo_counts)
      message(FATAL_ERROR "LOOM_PGO=use needs LOOM_PGO_DIR naming a profile (.gcda files): "
        "'${LOOM_PGO_DIR}' holds none. bench/pgo.sh makes one.")
    endif()
    set(LOOM_LAYER_ROOT ${LOOM_PGO_DIR}/layers)
    if(NOT DEFINED CMAKE_INTERPROCEDURAL_OPTIMIZATION)
      set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
    set(pgo_id "none")
    if(EXISTS ${LOOM_PGO_DIR}/profile.id)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LOOM_PGO_DIR}/profile.id)
      file(STRINGS ${LOOM_PGO_DIR}/profile.id pgo_id LIMIT_COUNT 1 REGEX "^[0-9a-f]+$")
    endif()
    add_compile_options(-fprofile-use -fprofile-partial-training
      -fprofile-dir=${LOOM_PGO_DIR} ${pgo_prefix}
      -Wno-error -Wno-error=coverage-mismatch
      -DLOOM_PGO_PROFILE=${pgo_id})
    message(STATUS "PGO: optimised with the profile in ${LOOM_PGO_DIR} (${pgo_id}), "
      "link-time optimisation ${CMAKE_INTERPROCEDURAL_OPTIMIZATION}")
  else()
    message(FATAL_ERROR "LOOM_PGO must be generate, use or empty, not '${LOOM_PGO}'")
  endif()
endif()
