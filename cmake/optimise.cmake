# The release engine at -O3; with GCC, link-time optimised and built from a profile trained on `orlax bench`.
#
# The profile comes from a second, instrumented build of the same sources made inside this build directory
# (pgo/build), run once on the bench; the engine's objects are then compiled from that profile. Whenever a
# source changes, the instrumented engine is rebuilt, the bench is run again and the engine recompiled.
# Sanitizer, fuzz and debug builds stay plain.

set(ORLAX_OPTIMISED_BUILD OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT ORLAX_SANITIZE AND NOT ORLAX_FUZZ
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(ORLAX_OPTIMISED_BUILD ON)
endif()

option(ORLAX_LTO "Link-time optimisation of the release engine (GCC)" ON)
set(ORLAX_PGO_DEFAULT OFF)
if(ORLAX_OPTIMISED_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CROSSCOMPILING)
  set(ORLAX_PGO_DEFAULT ON)
endif()
option(ORLAX_PGO "Profile-guided release engine (GCC), trained on the bench" ${ORLAX_PGO_DEFAULT})
set(ORLAX_PGO_BENCH_DEPTH "" CACHE STRING "Bench depth of the profile run (empty: the bench's own depth)")
# Set only by the instrumented training build: where its runs write the profile.
set(ORLAX_PGO_GENERATE "" CACHE INTERNAL "")

set(ORLAX_ENGINE_TARGETS orlax_core orlax)

# Position-dependent code: a PIE engine reaches each of its tables through an extra address computation
# (about 5 % more instructions on the bench). The release programs are linked at a fixed address instead;
# the shared libraries they use stay position-independent and randomised.
option(ORLAX_NO_PIE "Release engine built as position-dependent code (no PIE)" ON)
if(ORLAX_OPTIMISED_BUILD AND ORLAX_NO_PIE)
  include(CheckPIESupported)
  check_pie_supported(OUTPUT_VARIABLE ORLAX_PIE_MESSAGE LANGUAGES CXX)
  foreach(target orlax_core orlax orlax_book_fixture orlax_nnue_fixture orlax_tests orlax_stress)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${target} PRIVATE -fno-pie)
    endif()
  endforeach()
endif()

# With GCC only: the library keeps object code next to the intermediate code, so the test program
# links it as it is, without a whole-program pass that would fold test code into the engine's.
if(ORLAX_OPTIMISED_BUILD AND ORLAX_LTO AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT ORLAX_IPO_SUPPORTED OUTPUT ORLAX_IPO_MESSAGE LANGUAGES CXX)
  if(ORLAX_IPO_SUPPORTED)
    set_target_properties(${ORLAX_ENGINE_TARGETS} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    target_compile_options(orlax_core PRIVATE -ffat-lto-objects)
    # The whole engine optimised as one unit at link time, not split into partitions for parallel
    # code generation: about 1.4 % fewer instructions on the bench, for a few seconds of linking.
    target_link_options(orlax PRIVATE -flto-partition=one)
  else()
    message(STATUS "Link-time optimisation not available: ${ORLAX_IPO_MESSAGE}")
  endif()
endif()

if(ORLAX_PGO_GENERATE)
  # The training build: profile counters written under ORLAX_PGO_GENERATE, named relative to this build
  # directory so that the optimised build finds them under its own object names.
  foreach(target ${ORLAX_ENGINE_TARGETS})
    target_compile_options(${target} PRIVATE -fprofile-generate=${ORLAX_PGO_GENERATE}
                           -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-update=single)
    target_link_options(${target} PRIVATE -fprofile-generate=${ORLAX_PGO_GENERATE})
  endforeach()
elseif(ORLAX_PGO AND ORLAX_OPTIMISED_BUILD)
  set(pgo_dir ${CMAKE_BINARY_DIR}/pgo)
  set(pgo_stamp ${pgo_dir}/profile.stamp)
  file(GLOB_RECURSE pgo_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
     ${CMAKE_SOURCE_DIR}/nets/*.nnue)
  set(pgo_configure_args
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
      "-DCMAKE_CXX_FLAGS_RELEASE=${CMAKE_CXX_FLAGS_RELEASE}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      -DORLAX_TESTS=OFF
      -DORLAX_LTO=${ORLAX_LTO}
      -DORLAX_NATIVE=${ORLAX_NATIVE}
      -DORLAX_NO_PIE=${ORLAX_NO_PIE}
      -DORLAX_PGO=OFF
      -DORLAX_PGO_GENERATE=${pgo_dir}/data)
  string(REPLACE ";" "|" pgo_configure_args "${pgo_configure_args}")
  include(ProcessorCount)
  ProcessorCount(pgo_jobs)
  if(pgo_jobs EQUAL 0 OR pgo_jobs GREATER 4)
    set(pgo_jobs 4)
  endif()
  add_custom_command(
    OUTPUT ${pgo_stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DPGO_DIR=${pgo_dir} -DGENERATOR=${CMAKE_GENERATOR}
            -DJOBS=${pgo_jobs} -DBENCH_DEPTH=${ORLAX_PGO_BENCH_DEPTH} "-DCONFIGURE_ARGS=${pgo_configure_args}"
            -P ${CMAKE_SOURCE_DIR}/cmake/train_profile.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${pgo_stamp}
    DEPENDS ${pgo_inputs} ${CMAKE_SOURCE_DIR}/CMakeLists.txt ${CMAKE_SOURCE_DIR}/cmake/optimise.cmake
            ${CMAKE_SOURCE_DIR}/cmake/train_profile.cmake
    COMMENT "Training the profile-guided engine on the bench"
    VERBATIM)
  add_custom_target(orlax_profile DEPENDS ${pgo_stamp})
  file(MAKE_DIRECTORY ${pgo_dir})
  foreach(target ${ORLAX_ENGINE_TARGETS})
    add_dependencies(${target} orlax_profile)
    get_target_property(sources ${target} SOURCES)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${pgo_stamp})
    target_compile_options(${target} PRIVATE -fprofile-use=${pgo_dir}/data -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                           -fprofile-correction -Wno-missing-profile -Wno-error=coverage-mismatch)
  endforeach()
endif()
