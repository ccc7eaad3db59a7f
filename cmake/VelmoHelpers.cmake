# Shared helpers for the library folders and the tests.

# Headless environment for every test that may create a window or a web view.
set(VELMO_TEST_ENV
  QT_QPA_PLATFORM=offscreen
  QT_QUICK_BACKEND=software
  QTWEBENGINE_DISABLE_SANDBOX=1
  QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
  QT_LOGGING_RULES=qt.qpa.*=false
)

# Under the sanitizers the tests run slower; their ways of reporting an error end the test.
set(VELMO_TEST_TIMEOUT_FACTOR 1)
if(VELMO_SANITIZE)
  set(VELMO_TEST_TIMEOUT_FACTOR 3)
  list(APPEND VELMO_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:check_initialization_order=1:strict_init_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Every test process runs in a home of its own (HOME, the XDG folders and TMPDIR in a fresh
# folder under the build folder, removed when it ends): see tests/support/privatehome.
set(VELMO_PRIVATE_HOME ${CMAKE_CURRENT_LIST_DIR}/../tests/support/privatehome)
get_filename_component(VELMO_PRIVATE_HOME ${VELMO_PRIVATE_HOME} ABSOLUTE)

# velmo_add_test(NAME name SOURCES ... LIBS ... LABELS ... [ENV ...] [TIMEOUT s] [FIXTURES ...] [ARGS ...])
# One Qt Test executable, registered with CTest under the headless environment.
# velmo_add_test(NAME name RUN target LABELS ... [ENV ...] [TIMEOUT s] [FIXTURES ...] [ARGS ...])
# Another run of the test executable `target` (other arguments or environment).
# Each run gets a fresh private home. A skipped test function fails the run: a test that
# cannot do its check on this machine must not pass as if it had.
function(velmo_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;RUN" "SOURCES;LIBS;LABELS;ENV;FIXTURES;ARGS" ${ARGN})
  if(T_RUN)
    set(_exe ${T_RUN})
  else()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    set(_exe ${T_NAME})
  endif()
  add_test(NAME ${T_NAME}
    COMMAND ${VELMO_PRIVATE_HOME} ${CMAKE_BINARY_DIR}/test-homes/${T_NAME} $<TARGET_FILE:${_exe}> ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${VELMO_TEST_TIMEOUT_FACTOR}")
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    FAIL_REGULAR_EXPRESSION "SKIP   : "
    ENVIRONMENT "${VELMO_TEST_ENV};${T_ENV}")
  if(T_FIXTURES)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
endfunction()

# velmo_copy_assets(<target>)
# Copies the static pages (assets/) into an "assets" folder beside the target's
# executable, where the program looks for them; again whenever a page changes.
function(velmo_copy_assets TARGET)
  file(GLOB_RECURSE _pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
  get_target_property(_dir ${TARGET} BINARY_DIR)
  string(MAKE_C_IDENTIFIER "velmo_assets_${_dir}" _copy)
  if(NOT TARGET ${_copy})
    add_custom_command(OUTPUT ${_dir}/assets.stamp
      COMMAND ${CMAKE_COMMAND} -E remove_directory ${_dir}/assets
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/assets ${_dir}/assets
      COMMAND ${CMAKE_COMMAND} -E touch ${_dir}/assets.stamp
      DEPENDS ${_pages}
      COMMENT "Copying the static pages beside ${TARGET}")
    add_custom_target(${_copy} DEPENDS ${_dir}/assets.stamp)
  endif()
  add_dependencies(${TARGET} ${_copy})
endfunction()
