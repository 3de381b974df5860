# Shared build settings: dependencies, warnings, sanitizers and the test helper.
include(GoogleTest)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(CURL REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Sql Test Concurrent WebKit WebKitWidgets Multimedia
             DBus)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# HTTP servers in tests and the forum stand-in.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The chat server stand-in's lasting state.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(benchmark REQUIRED)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(sv_warnings INTERFACE)
target_compile_options(sv_warnings INTERFACE -Wall -Wextra)
if(SV_WERROR)
    target_compile_options(sv_warnings INTERFACE -Werror)
endif()

if(SV_ASAN)
    add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address)
endif()
if(SV_UBSAN)
    add_compile_options(-fsanitize=undefined -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=undefined)
endif()
# What the tests run with under the sanitizers, and the programs they start with them: leaks
# that the system's libraries leave at a program's exit are theirs (cmake/lsan-suppressions.txt),
# and a finding shows its stack.
set(SV_SANITIZER_ENVIRONMENT "")
if(SV_ASAN)
    list(APPEND SV_SANITIZER_ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-suppressions.txt")
endif()
if(SV_UBSAN)
    list(APPEND SV_SANITIZER_ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
endif()

# sv_sanitizer_environment(<test>...)
# Gives tests made by add_test the sanitizers' environment (sv_add_tests' have it).
function(sv_sanitizer_environment)
    if(SV_SANITIZER_ENVIRONMENT)
        set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${SV_SANITIZER_ENVIRONMENT}")
    endif()
endfunction()

set(SV_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
# The media framework's plug-in registry that every build brings up to date for the tests
# (testing/CMakeLists.txt): outside the folders the tests must leave as they were.
set(SV_MEDIA_REGISTRY ${CMAKE_BINARY_DIR}/testing/media-registry.bin)

# sv_add_fuzzer(<name> SOURCES ... [LIBS ...])
# A libFuzzer target in build/fuzz; made only when the compiler is clang (scripts/setup's
# second build). Its seed corpus is replayed by a normal test with any compiler.
function(sv_add_fuzzer name)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS} sv_warnings)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# What ctest gives each test and each discovery of an executable's tests: a limit only a hang
# reaches, even when other builds and test runs keep every core of the machine busy. A test's
# own waits give up sooner (testing_support::kHangDeadline), so a hang shows where it is.
set(SV_TEST_HANG_SECONDS 600)

# sv_add_tests(<name> SOURCES ... [LIBS ...] [QT | XDISPLAY])
# One GoogleTest executable for a folder's tests/, registered with CTest.
# QT gives the executable a main() that creates a QApplication on the offscreen platform;
# XDISPLAY one on an X display of the executable's own (Xvfb), for what only shows on X.
function(sv_add_tests name)
    cmake_parse_arguments(T "QT;XDISPLAY" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SV_TEST_DIR} AUTOMOC ON)
    if(T_XDISPLAY)
        target_link_libraries(${name} PRIVATE sv_test_main_x)
    elseif(T_QT)
        target_link_libraries(${name} PRIVATE sv_test_main_qt)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} sv_testing GTest::gtest GTest::gmock sv_warnings)
    add_dependencies(${name} media_registry)
    # scripts/test-whole runs each of these once as a whole process as well.
    set_property(GLOBAL APPEND PROPERTY SV_GTEST_EXECUTABLES ${name})
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${SV_TEST_DIR}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${SV_TEST_HANG_SECONDS}
        DISCOVERY_TIMEOUT ${SV_TEST_HANG_SECONDS})
    # gtest_discover_tests takes no list for a property's value: the sanitizers' variables join
    # the environment of the discovered tests (named in ${name}_TESTS) once ctest has them.
    if(SV_SANITIZER_ENVIRONMENT)
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_sanitizers.cmake)
        file(WRITE ${script} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT "
                             "\"QT_QPA_PLATFORM=offscreen;${SV_SANITIZER_ENVIRONMENT}\")\nendif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
endfunction()

# sv_public_headers(<target>)
# Adds the library's public headers (include/<prefix>/ beside its CMakeLists.txt) to its
# sources, so that moc sees the Qt classes declared there and IDEs list them.
function(sv_public_headers target)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
    target_sources(${target} PRIVATE ${headers})
endfunction()
