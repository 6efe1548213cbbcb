#include "harness.h"

#include "platform/log.h"

// Logging stays off: the readers' messages would cost more than their work.
void fuzz_quiet() {
  g_log.file = nullptr;
  g_log.initialized = true;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet();
  return 0;
}
