// The program's start-up, main loop and orderly shutdown.
#pragma once

// Runs the whole program; returns the exit status.
int run_program(int argc, char** argv);
