#include "platform/audio.h"

// The mixer arrives with the engine sound.
bool open_audio(Window*) { return false; }
bool open_recording_audio(Window*, int, int) { return false; }
void close_audio() {}
bool audio_open() { return false; }
