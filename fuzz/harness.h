// What every harness shares (harness.cpp also holds LLVMFuzzerInitialize).
#pragma once
#include <cstddef>
#include <cstdint>

// Turns the log off: the readers' messages would cost more than their work.
void fuzz_quiet();
