// The window pump's hand-off of controller and mouse messages to the devices.
// Only the platform layer includes this.
#pragma once
#include <SDL.h>

struct Window;

void device_event(Window* window, const SDL_Event& event);
