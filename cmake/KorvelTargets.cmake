# Shared compile settings for every Korvel target.

function(korvel_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Woverloaded-virtual)
    if(KORVEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
    # Product texts are written as QStringLiteral; tests may use plain literals.
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT "${ARGN}" STREQUAL "TEST")
        target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII)
    else()
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    endif()
endfunction()

if(KORVEL_SANITIZE)
    add_compile_options(-fsanitize=${KORVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${KORVEL_SANITIZE})
endif()

# Every Qt Test program runs under this, which fails one that ended before all its functions ran.
set(KORVEL_QTEST_RUNNER ${PROJECT_SOURCE_DIR}/tests/every_function_ran.sh)

# A Qt Test program, built into build/tests.
function(korvel_test_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    korvel_target_defaults(${name} TEST)
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# A Qt Test executable registered with CTest.
function(korvel_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    korvel_test_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${KORVEL_QTEST_RUNNER} $<TARGET_FILE:${name}>)
    # A home of the tests' own: a controller makes Downloads in it.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/home)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
                         "QT_QPA_PLATFORM=offscreen;HOME=${CMAKE_BINARY_DIR}/tests/home")
endfunction()

# Only a hang should reach this limit: under ASan on a loaded 2-core machine a desktop test can
# take several times as long as on a quiet one.
set(KORVEL_DESKTOP_TEST_TIMEOUT 900)

# A test that runs on a private headless desktop, brought up for it and stopped after it.
# DESKTOP holds the options of scripts/headless-desktop.sh (for example --monitors 2).
# EXECUTABLE runs another test's program, with ARGS.
function(korvel_add_desktop_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;EXECUTABLE" "SOURCES;LIBS;DESKTOP;ARGS" ${ARGN})
    if(ARG_SOURCES)
        korvel_test_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
        set(ARG_EXECUTABLE ${name})
    endif()
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/headless-desktop.sh run ${ARG_DESKTOP}
                     -- ${KORVEL_QTEST_RUNNER} $<TARGET_FILE:${ARG_EXECUTABLE}> ${ARG_ARGS})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT ${KORVEL_DESKTOP_TEST_TIMEOUT})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS desktop)
endfunction()

# A test that runs on a private headless GNOME Wayland desktop (scripts/headless-gnome.sh), as
# that desktop's user when CTest runs as root. EXECUTABLE runs another test's program, with ARGS.
function(korvel_add_wayland_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;EXECUTABLE" "SOURCES;LIBS;ARGS" ${ARGN})
    if(ARG_SOURCES)
        korvel_test_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
        set(ARG_EXECUTABLE ${name})
    endif()
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/headless-gnome.sh run
                     -- ${KORVEL_QTEST_RUNNER} $<TARGET_FILE:${ARG_EXECUTABLE}> ${ARG_ARGS})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT ${KORVEL_DESKTOP_TEST_TIMEOUT})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS wayland)
endfunction()
