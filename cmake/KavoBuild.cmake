# Build settings shared by every target of the suite: link kavo_build_settings, set nothing else.
add_library(kavo_build_settings INTERFACE)
target_compile_features(kavo_build_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
if(KAVO_FUZZ)
    # The fuzz build (clang) instruments every library for coverage and checks memory errors;
    # warnings are the GNU build's business there.
    target_compile_options(kavo_build_settings INTERFACE -Wall -Wextra
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(kavo_build_settings INTERFACE -fsanitize=address,undefined)
else()
    target_compile_options(kavo_build_settings INTERFACE -Wall -Wextra -Werror
        $<$<CXX_COMPILER_ID:GNU>:-Wno-error=maybe-uninitialized>)
endif()
target_compile_definitions(kavo_build_settings INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
# Headers are included by their path from the repository root: "platform/com/Guid.h".
target_include_directories(kavo_build_settings INTERFACE ${PROJECT_SOURCE_DIR})

# Adds the named child folders of PARENT, in the order given: add_subdirectories(platform com ui).
function(kavo_add_subdirectories parent)
    foreach(child IN LISTS ARGN)
        add_subdirectory(${parent}/${child})
    endforeach()
endfunction()

# kavo_add_test(NAME SOURCES file... LIBS target... [WIDGETS] [TIMEOUT seconds])
# One GoogleTest binary, run by CTest in an isolated temporary HOME (see tests/support/TestMain.cpp).
# WIDGETS gives the binary a QApplication on the offscreen platform instead of a QCoreApplication.
function(kavo_add_test name)
    cmake_parse_arguments(T "WIDGETS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(T_WIDGETS)
        target_link_libraries(${name} PRIVATE kavo_test_main_widgets)
    else()
        target_link_libraries(${name} PRIVATE kavo_test_main)
    endif()
    target_link_libraries(${name} PRIVATE kavo_build_settings ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KAVO_PROGRAM_DIR=${KAVO_PROGRAM_DIR}")
endfunction()
