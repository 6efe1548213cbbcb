# Compiler flags of the fuzz build: every object gets libFuzzer's coverage
# hooks and the address and undefined-behaviour checks; the harnesses link
# libFuzzer itself (fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZQ_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
set(ZQ_FUZZ_SANITIZERS address,undefined)
# Calls through a function pointer of the wrong type; clang 14 checks them in C++ only.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=function)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=function)
check_cxx_source_compiles("int main() { return 0; }" ZQ_HAVE_FUNCTION_SANITIZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(ZQ_HAVE_FUNCTION_SANITIZER)
  string(APPEND ZQ_FUZZ_SANITIZERS ",function")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,${ZQ_FUZZ_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=${ZQ_FUZZ_SANITIZERS})
