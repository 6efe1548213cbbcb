#include "core/startup.h"

// Ask dual-graphics drivers for the high-performance GPU.
extern "C" {
__attribute__((visibility("default"))) unsigned long NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv) { return run_program(argc, argv); }
