/*
 * Reports a loading message by writing it to the log as one line.
 */
#include "platform/log.h"
#include "track/track.h"

void show_loading_message(const char* text) { log_printf("%s\n", text); }
