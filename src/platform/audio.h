// Audio output: voices mixed in software and fed to the system's stream.
#pragma once

struct Window;

bool open_audio(Window* window);
bool open_recording_audio(Window* window, int rate, int frames_per_read);
void close_audio();
bool audio_open();
