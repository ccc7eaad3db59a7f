# The local publisher services as a CTest fixture.
#
#   include(${PROJECT_SOURCE_DIR}/tests/support/devservices.cmake)
#   add_test(NAME my_test COMMAND ...)
#   set_tests_properties(my_test PROPERTIES
#     FIXTURES_REQUIRED devservices
#     ENVIRONMENT "VELMO_DEVSERVICES_STATE=${VELMO_DEVSERVICES_STATE}")
#
# The test then reads $VELMO_DEVSERVICES_STATE/urls.json (base URLs) and
# $VELMO_DEVSERVICES_STATE/deployment.json (the program's deployment settings).
# The shared instance must not have its fault switches flipped (tests run in
# parallel); a test that needs switches gets a private instance:
#   velmo_add_devservices_fixture(devservices_mine ${CMAKE_BINARY_DIR}/devservices-mine-state)
# and FIXTURES_REQUIRED devservices_mine.

set(VELMO_DEVSERVICES_DIR ${CMAKE_CURRENT_LIST_DIR}/../../tools/devservices)
get_filename_component(VELMO_DEVSERVICES_DIR ${VELMO_DEVSERVICES_DIR} ABSOLUTE)
set(VELMO_DEVSERVICES_CTL ${CMAKE_CURRENT_LIST_DIR}/devservices-ctl)
set(VELMO_DEVSERVICES_STATE ${CMAKE_BINARY_DIR}/devservices-state)
find_program(VELMO_NODE node)

# velmo_add_devservices_fixture(<fixture> <statedir> [server options...])
# Adds <fixture>_start (FIXTURES_SETUP) and <fixture>_stop (FIXTURES_CLEANUP).
function(velmo_add_devservices_fixture FIXTURE STATE_DIR)
  get_property(_done GLOBAL PROPERTY VELMO_DEVSERVICES_FIXTURE_${FIXTURE})
  if(_done)
    return()
  endif()
  set_property(GLOBAL PROPERTY VELMO_DEVSERVICES_FIXTURE_${FIXTURE} TRUE)
  add_test(NAME ${FIXTURE}_start COMMAND ${VELMO_DEVSERVICES_CTL} start ${STATE_DIR} ${ARGN})
  add_test(NAME ${FIXTURE}_stop COMMAND ${VELMO_DEVSERVICES_CTL} stop ${STATE_DIR})
  set_tests_properties(${FIXTURE}_start PROPERTIES
    FIXTURES_SETUP ${FIXTURE} LABELS integration TIMEOUT 60 RESOURCE_LOCK ${FIXTURE}_ctl)
  set_tests_properties(${FIXTURE}_stop PROPERTIES
    FIXTURES_CLEANUP ${FIXTURE} LABELS integration TIMEOUT 30 RESOURCE_LOCK ${FIXTURE}_ctl)
endfunction()

velmo_add_devservices_fixture(devservices ${VELMO_DEVSERVICES_STATE})
