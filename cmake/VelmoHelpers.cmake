# Shared helpers for the library folders and the tests.

# Headless environment for every test that may create a window or a web view.
set(VELMO_TEST_ENV
  QT_QPA_PLATFORM=offscreen
  QT_QUICK_BACKEND=software
  QTWEBENGINE_DISABLE_SANDBOX=1
  QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
  QT_LOGGING_RULES=qt.qpa.*=false
)

# velmo_add_test(NAME name SOURCES ... LIBS ... LABELS ... [ENV ...] [TIMEOUT s] [FIXTURES ...])
# One Qt Test executable, registered with CTest under the headless environment.
function(velmo_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV;FIXTURES;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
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
