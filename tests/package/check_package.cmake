# Installs the built library into a scratch prefix, then configures, builds
# and runs separate host projects against it through find_package(Corvane):
# the consumer (every installed header on its own, and a small program), and
# the three example programs of examples/, which run_examples.sh then runs.
# HOST_FLAGS are the compile and link flags the library was built with that
# a host must share (the sanitizers' in a sanitizer build).
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/consumer")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
# The installed headers are what a host uses, and each stands on its own:
# none of the test-only or internal ones, and one source file per header
# that includes it alone, built in the host project.
file(GLOB_RECURSE headers RELATIVE "${prefix}/include" "${prefix}/include/*.h")
set(sources "")
set(i 0)
foreach(header IN LISTS headers)
  if(header MATCHES "(faults|reset|handle_table|line_audio)\\.h$|/testing/|/internal/")
    message(FATAL_ERROR "installed header that no host uses: ${header}")
  endif()
  math(EXPR i "${i} + 1")
  set(source "${WORK_DIR}/each_header/header_${i}.cpp")
  file(WRITE "${source}" "#include <${header}>\nint header_${i}_builds() { return ${i}; }\n")
  list(APPEND sources "${source}")
endforeach()
if(i LESS 10)
  message(FATAL_ERROR "only ${i} headers installed")
endif()
string(REPLACE ";" "|" sources "${sources}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G Ninja "-DCMAKE_PREFIX_PATH=${prefix}"
                "-DEACH_HEADER_SOURCES=${sources}" "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}"
                "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the consumer failed: ${rc}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "building the consumer failed: ${rc}")
endif()
file(GLOB libdirs LIST_DIRECTORIES true "${prefix}/lib*")
string(REPLACE ";" ":" libpath "${libdirs}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libpath}" "${build}/consumer" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out)
if(rc)
  message(FATAL_ERROR "the consumer failed: ${rc} ${out}")
endif()
message(STATUS "${out}")

# The examples, each its own project, from the prefix alone.
foreach(example simulated_line sip_line sound_card)
  set(example_build "${WORK_DIR}/examples/${example}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${EXAMPLES_DIR}/${example}" -B "${example_build}" -G Ninja
                  "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}"
                  "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}"
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "configuring the example ${example} failed: ${rc}")
  endif()
  file(STRINGS "${example_build}/CMakeCache.txt" found REGEX "^Corvane_DIR:")
  if(NOT found MATCHES "^Corvane_DIR:PATH=${prefix}/")
    message(FATAL_ERROR "the example ${example} found Corvane elsewhere than in the prefix: ${found}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${example_build}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "building the example ${example} failed: ${rc}\n${out}")
  endif()
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libpath}"
                bash "${RUN_EXAMPLES}" "${WORK_DIR}/examples" "${SIPP_SCENARIOS}" "${WORK_DIR}/runs"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "${out}")
if(rc)
  message(FATAL_ERROR "the examples failed: ${rc}")
endif()
