/*
 * Drives one SDL window with an OpenGL compatibility context. create_gl_window builds the Window
 * record, picks a fullscreen size from the cached mode list and makes the context current, and
 * destroy_gl_window takes these down again. begin_frame takes the window's drawing lock and
 * present releases it after the swap, while a size-change event takes the same lock to refresh the
 * drawable size. pump_window_events turns SDL events into InputEvents on the window's queue, and
 * sleep_pumping, next_event and next_event_until call it. SIGINT and SIGTERM set an atomic flag
 * that the pump turns into a single close request.
 */
#include "platform/window.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/input_events.h"
#include "platform/log.h"
#include "platform/options.h"

// Created with value-initialisation, so window and context stay null until made; destroy_gl_window
// checks each before freeing it.
struct WindowSystem {
  SDL_Window* window;
  SDL_GLContext context;
};

// Written from a signal handler, hence atomic; the handler stores the flag and does nothing else.
static std::atomic<bool> g_quit_signal{false};

static void on_quit_signal(int) { g_quit_signal = true; }

void install_quit_signals() {
  // An empty mask and zero flags: the handler blocks no extra signals while it runs.
  struct sigaction action = {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool quit_signal_received() { return g_quit_signal; }

// Every path into SDL video here goes through this first, so whichever runs first starts video and
// events; later calls return once SDL_WasInit confirms video is up.
static bool video_ready() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // Our own signal handlers decide what SIGINT and SIGTERM do.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    log_error(SDL_GetError());
    return false;
  }
  return true;
}

// Only these depths are kept in the mode list; others are logged as ignored.
static bool usable_depth(int bpp) { return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32; }

// Filled once by list_display_modes and always ended by an all-zero entry; g_modes_built is set
// before filling, so when video can't start the list is just the terminator and is not retried.
static std::vector<DisplayMode> g_modes;
static bool g_modes_built = false;

DisplayMode desktop_display_mode() {
  SDL_DisplayMode mode;
  if (!video_ready() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return {640, 480, 32};
  // A 24-bit desktop is reported as 32; 640x480x32 stands in when video can't start or the query
  // fails.
  return {mode.w, mode.h, int(SDL_BITSPERPIXEL(mode.format)) == 24 ? 32 : int(SDL_BITSPERPIXEL(mode.format))};
}

const DisplayMode* list_display_modes() {
  if (g_modes_built) return g_modes.data();
  g_modes_built = true;
  if (video_ready()) {
    SDL_DisplayMode desktop;
    // The desktop mode is added first so that, with duplicates skipped below, it keeps the front
    // of the list.
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      int bpp = SDL_BITSPERPIXEL(desktop.format);
      if (usable_depth(bpp)) {
        log_printf("Registry mode is %dx%dx%d@%dhz\n", desktop.w, desktop.h, bpp, desktop.refresh_rate);
        g_modes.push_back({desktop.w, desktop.h, bpp});
      } else {
        log_printf("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop.w, desktop.h, bpp, desktop.refresh_rate);
      }
    }
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
      int bpp = SDL_BITSPERPIXEL(mode.format);
      if (!usable_depth(bpp)) {
        log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", mode.w, mode.h, bpp, mode.refresh_rate);
        continue;
      }
      // Only size and depth are compared, so entries differing only in refresh rate collapse into
      // the first one found.
      bool known = false;
      for (const DisplayMode& m : g_modes) known |= m.width == mode.w && m.height == mode.h && m.bits_per_pixel == bpp;
      if (known) continue;
      log_printf("Found mode %dx%dx%d@%dhz\n", mode.w, mode.h, bpp, mode.refresh_rate);
      g_modes.push_back({mode.w, mode.h, bpp});
    }
  }
  // The terminator that choose_fullscreen_mode and window_size_fits stop at.
  g_modes.push_back({0, 0, 0});
  return g_modes.data();
}

DisplayMode choose_fullscreen_mode(const DisplayMode* modes, DisplayMode desktop, int width, int height) {
  if (width == 0 || height == 0) return desktop;
  const DisplayMode* best = nullptr;
  // The loop stops at a 0x0 entry, so modes must end with one. Example: modes 1920x1080, 1280x720
  // and 1024x768 with a request of 1100x700: the first two qualify (sums 3000 and 2000), 1024 is
  // too narrow, so 1280x720 wins; strict < keeps the earlier of equal sums.
  for (const DisplayMode* m = modes; m->width || m->height; ++m)
    if (m->width >= width && m->height >= height && (!best || m->width + m->height < best->width + best->height))
      best = m;
  return best ? *best : desktop;
}

bool window_size_fits(const DisplayMode* modes, DisplayMode desktop, int width, int height) {
  int widest = desktop.width, tallest = desktop.height;
  // The desktop size is the floor for both limits, and a null list is tolerated. Example: desktop
  // 1920x1080 plus a 2560x1440 mode allows up to 2560x1440, while 50x600 fails the 64 minimum.
  for (const DisplayMode* m = modes; m && (m->width || m->height); ++m) {
    if (m->width > widest) widest = m->width;
    if (m->height > tallest) tallest = m->height;
  }
  return width >= min_window_side && height >= min_window_side && width <= widest && height <= tallest;
}

bool display_available(char* reason, int size) {
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  const char* forced = getenv("SDL_VIDEODRIVER");
  // Empty values count as unset.
  bool named = (x11 && x11[0]) || (wayland && wayland[0]);
  bool asked = forced && forced[0];
  if (!named && !asked) {
    // As over ssh: SDL would only find its off-screen driver.
    snprintf(reason, size_t(size), "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return false;
  }
  // Messages name the X11 display first, then the Wayland display, then the forced driver.
  const char* shown = x11 && x11[0] ? x11 : wayland && wayland[0] ? wayland : forced;
  if (!video_ready()) {
    snprintf(reason, size_t(size), "Can't open the display \"%s\": %s\n", shown, last_error());
    return false;
  }
  // SDL falls back to drawing off-screen when the named display fails; nobody
  // would see the game, so that only counts when it was asked for.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool invisible = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
  if (invisible && !asked) {
    snprintf(reason, size_t(size), "Can't open the display \"%s\"\n", shown);
    return false;
  }
  return true;
}

static void set_gl_attributes(int colour_depth, int alpha, int depth, int stencil, int accum) {
  // Depths 1 to 16 ask for 5-6-5 colour; 0 and anything deeper ask for 8 bits per channel. The
  // accumulation size is split evenly over four channels, e.g. 64 gives 16 each.
  int red = 8, green = 8, blue = 8;
  if (colour_depth > 0 && colour_depth <= 16) red = 5, green = 6, blue = 5;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum / 4);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum / 4);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum / 4);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum / 4);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The renderer uses immediate mode and fixed-function state: never core or ES.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

// Options are read and logged only while creating the first window; later windows do not pick up
// the fullscreen option.
static bool g_options_logged = false;

Window* create_gl_window(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                         int stencil_bits, int accum_bits) {
  if (!video_ready()) return nullptr;
  const DisplayMode* modes = list_display_modes();
  if (!g_options_logged) {
    g_options_logged = true;
    if (option_flag("fullscreen", 0)) flags |= window_fullscreen;
    log_printf("Options:\n");
    // One thread owns the window here: the system's event pump must run on it.
    if (option_flag("threaded", 0)) log_printf("threaded mode is not offered on this system\n");
    log_printf("%10s [%s]\n", "threaded:", "off");
  }

  auto* w = new Window();
  snprintf(w->title, sizeof w->title, "%s", title);
  // The requested colour depth travels in the low byte of flags, below the window_ flags.
  w->colour_depth = flags & 0xFF;
  w->resizable = !(flags & window_fixed_size);
  w->fullscreen = (flags & window_fullscreen) != 0;
  w->system = new WindowSystem();
  init_event_queue(w->events);
  w->drawing_lock = create_lock();

  DisplayMode desktop = desktop_display_mode();
  Uint32 sdl_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  int create_w = width, create_h = height;
  // When the chosen size equals the desktop, SDL_WINDOW_FULLSCREEN_DESKTOP avoids a mode change;
  // any other size asks for exclusive fullscreen.
  if (w->fullscreen) {
    DisplayMode chosen = choose_fullscreen_mode(modes, desktop, width, height);
    w->fullscreen_width = chosen.width;
    w->fullscreen_height = chosen.height;
    create_w = chosen.width;
    create_h = chosen.height;
    bool same = chosen.width == desktop.width && chosen.height == desktop.height;
    sdl_flags |= same ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
  } else {
    // Either dimension 0 means the desktop size.
    if (!width || !height) create_w = desktop.width, create_h = desktop.height;
    if (w->resizable) sdl_flags |= SDL_WINDOW_RESIZABLE;
  }
  w->requested_width = create_w;
  w->requested_height = create_h;

  // Set before SDL_CreateWindow, since SDL reads the GL attributes when the window and its context
  // are created.
  set_gl_attributes(w->colour_depth, alpha_bits, depth_bits, stencil_bits, accum_bits);
  log_printf("Creating window\n");
  w->system->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, create_w, create_h,
                                       sdl_flags);
  if (!w->system->window) {
    log_printf("Can't create window!\n");
    log_error(SDL_GetError());
    // At this point context and window are still null, so destroy_gl_window skips both and frees
    // the rest of the record.
    destroy_gl_window(w);
    return nullptr;
  }
  if (w->fullscreen && !(sdl_flags & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
    // Exclusive fullscreen uses the nearest mode SDL offers for the chosen size; when none is
    // found the window's display mode is left unchanged.
    SDL_DisplayMode mode = {};
    mode.w = create_w;
    mode.h = create_h;
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(0, &mode, &closest)) SDL_SetWindowDisplayMode(w->system->window, &closest);
  }
  SDL_RaiseWindow(w->system->window);

  open_input_devices(w);
  int mouse_x, mouse_y;
  SDL_GetMouseState(&mouse_x, &mouse_y);
  set_cursor_position(w, mouse_x, mouse_y);
  // Aliases of the mouse buttons the menus use.
  add_alias("cursor-left", "Mouse Left");
  add_alias("cursor-middle", "Mouse Middle");
  add_alias("cursor-right", "Mouse Right");

  log_printf("Choosing pixel format\n");
  log_printf("Setting pixel format %d\n", int(SDL_GetWindowPixelFormat(w->system->window)));
  log_printf("Creating OpenGL context\n");
  w->system->context = SDL_GL_CreateContext(w->system->window);
  if (!w->system->context) {
    log_printf("Couldn't create OpenGL context\n");
    log_error(SDL_GetError());
    destroy_gl_window(w);
    return nullptr;
  }
  SDL_GL_MakeCurrent(w->system->window, w->system->context);
  // Interval 0 turns off vertical sync, so present returns without waiting for the display's
  // refresh.
  SDL_GL_SetSwapInterval(0);
  w->has_gl = true;
  // The drawable can be larger than the window on high-density displays; track_cursor scales by
  // this cached size.
  SDL_GL_GetDrawableSize(w->system->window, &w->drawable_width, &w->drawable_height);
  return w;
}

void destroy_gl_window(Window* w) {
  // A null window is ignored; the context is deleted before the window it was made on, and the
  // queue and lock go last.
  if (!w) return;
  if (w->system->context) {
    log_printf("Deleting OpenGL context\n");
    SDL_GL_DeleteContext(w->system->context);
    w->system->context = nullptr;
    w->has_gl = false;
  }
  log_printf("Closing input devices\n");
  close_devices(w);
  if (w->system->window) {
    log_printf("Destroying window\n");
    SDL_DestroyWindow(w->system->window);
  }
  free_event_queue(w->events);
  destroy_lock(w->drawing_lock);
  delete w->system;
  delete w;
  // The video subsystem stays up until the process ends: closing the display
  // unloads the GL driver, after which the leak checker can no longer tell
  // the driver's own exit-time allocations from the program's.
  log_printf("Window shutdown complete\n");
}

bool window_drawable(Window* w, int* width, int* height) {
  // The cached drawable size is refreshed even when it turns out zero, before false is returned.
  if (!w || !w->has_gl) return false;
  Uint32 f = SDL_GetWindowFlags(w->system->window);
  if (f & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return false;
  SDL_GL_GetDrawableSize(w->system->window, &w->drawable_width, &w->drawable_height);
  if (w->drawable_width <= 0 || w->drawable_height <= 0) return false;
  if (width) *width = w->drawable_width;
  if (height) *height = w->drawable_height;
  return true;
}

bool begin_frame(Window* w, Rect* drawable) {
  // window must be non-null, as busy is read before any check. On success the drawing lock stays
  // held until present, so a size change in pump_window_events waits for the frame to end; present
  // must run on the same thread, because a std::mutex may only be unlocked by its owner.
  if (w->busy) return false;
  int width, height;
  if (!window_drawable(w, &width, &height)) return false;
  acquire_lock(w->drawing_lock);
  w->frame_open = true;
  *drawable = {0, 0, width, height};
  return true;
}

bool present(Window* w) {
  if (!w || !w->has_gl) return false;
  SDL_GL_SwapWindow(w->system->window);
  // Swapping works without an open frame too; the lock is released only when begin_frame took it.
  if (w->frame_open) {
    w->frame_open = false;
    release_lock(w->drawing_lock);
  }
  return true;
}

void set_video_mode(Window* w, int width, int height, int flags) {
  SDL_Window* sw = w->system->window;
  if (flags & window_fullscreen) {
    DisplayMode desktop = desktop_display_mode();
    DisplayMode chosen = choose_fullscreen_mode(list_display_modes(), desktop, width, height);
    w->fullscreen_width = chosen.width;
    w->fullscreen_height = chosen.height;
    // The same desktop-or-exclusive choice create_gl_window makes.
    if (chosen.width == desktop.width && chosen.height == desktop.height) {
      SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_DisplayMode mode = {}, closest;
      mode.w = chosen.width;
      mode.h = chosen.height;
      // The display mode is set before entering exclusive fullscreen, since SDL uses the window's
      // display mode when it switches.
      if (SDL_GetClosestDisplayMode(0, &mode, &closest)) SDL_SetWindowDisplayMode(sw, &closest);
      SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN);
    }
    w->fullscreen = true;
  } else {
    SDL_SetWindowFullscreen(sw, 0);
    DisplayMode desktop = desktop_display_mode();
    // Leaving fullscreen first, then sizing: either dimension 0 gives the desktop size.
    SDL_SetWindowSize(sw, width && height ? width : desktop.width, width && height ? height : desktop.height);
    SDL_SetWindowResizable(sw, SDL_TRUE);
    w->fullscreen = false;
  }
}

static TimeValue stamp(Uint32 timestamp) { return time_from_event_stamp(timestamp); }

// Window coordinates to drawable pixels (they differ on high-density displays).
static void track_cursor(Window* w, int x, int y) {
  int width, height;
  SDL_GetWindowSize(w->system->window, &width, &height);
  if (width > 0 && height > 0 && w->drawable_width > 0 && w->drawable_height > 0) {
    // Example: a 1280x720 window with a 2560x1440 drawable maps (100, 50) to (200, 100); int64_t
    // keeps the product from overflowing, and zero sizes leave the coordinates unscaled.
    x = int(int64_t(x) * w->drawable_width / width);
    y = int(int64_t(y) * w->drawable_height / height);
  }
  set_cursor_position(w, x, y);
}

static void queue_text(Window* w, const char* utf8, TimeValue time) {
  // Characters 0..255 only: decode UTF-8 and keep the Latin-1 range.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    uint32_t c;
    if (*p < 0x80) {
      c = *p++;
    } else if ((*p & 0xE0) == 0xC0 && p[1]) {
      c = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else {
      // Longer sequences, stray continuation bytes and a lead byte at the end are dropped with the
      // continuation bytes that follow them.
      ++p;
      while ((*p & 0xC0) == 0x80) ++p;
      continue;
    }
    // A character is queued as a pressed event whose code is the character itself.
    if (c < 256) queue_event(w->events, {c, true, time});
  }
}

void pump_window_events(Window* w) {
  // The flag stays set once raised, so the function-level static limits it to one close request
  // over all calls and all windows.
  if (quit_signal_received()) {
    static bool queued = false;
    if (!queued) {
      queued = true;
      queue_event(w->events, {key_close_code, true, now()});
    }
  }
  // A test-made record without native handles gets only the signal check.
  if (!w->system) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        queue_event(w->events, {key_close_code, true, now()});
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          queue_event(w->events, {key_close_code, true, now()});
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          // Under the drawing lock, so the drawable size never changes between begin_frame and
          // present.
          acquire_lock(w->drawing_lock);
          SDL_GL_GetDrawableSize(w->system->window, &w->drawable_width, &w->drawable_height);
          release_lock(w->drawing_lock);
          log_printf("WM_SIZE message %dx%d\n", w->drawable_width, w->drawable_height);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Control characters arrive as characters too, as typed text would.
        if (e.type == SDL_KEYDOWN) {
          uint32_t ch = 0;
          switch (e.key.keysym.sym) {
            case SDLK_TAB: ch = 9; break;
            case SDLK_RETURN: case SDLK_KP_ENTER: ch = 13; break;
            case SDLK_BACKSPACE: ch = 8; break;
            case SDLK_ESCAPE: ch = 27; break;
            default: break;
          }
          if (ch) queue_event(w->events, {ch, true, stamp(e.key.timestamp)});
        }
        // Auto-repeats still yield the control characters above, but no extra key-down events.
        if (e.key.repeat) break;
        int scan = scan_code_from_sdl(e.key.keysym.scancode);
        // Scancodes with no mapping come back negative and are dropped.
        if (scan < 0) break;
        queue_event(w->events, {keyboard_base_code + uint32_t(scan), e.type == SDL_KEYDOWN, stamp(e.key.timestamp)});
        break;
      }
      case SDL_TEXTINPUT:
        queue_text(w, e.text.text, stamp(e.text.timestamp));
        break;
      case SDL_MOUSEMOTION:
        track_cursor(w, e.motion.x, e.motion.y);
        device_event(w, e);
        break;
      case SDL_MOUSEWHEEL:
      case SDL_JOYAXISMOTION:
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
      case SDL_JOYHATMOTION:
      case SDL_JOYDEVICEADDED:
      case SDL_JOYDEVICEREMOVED:
        device_event(w, e);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        track_cursor(w, e.button.x, e.button.y);
        device_event(w, e);
        uint32_t code;
        // Only left, middle and right give button codes; other buttons reach device_event alone.
        if (e.button.button == SDL_BUTTON_LEFT)
          code = mouse_left_code;
        else if (e.button.button == SDL_BUTTON_MIDDLE)
          code = mouse_middle_code;
        else if (e.button.button == SDL_BUTTON_RIGHT)
          code = mouse_right_code;
        else
          break;
        queue_event(w->events, {code, e.type == SDL_MOUSEBUTTONDOWN, stamp(e.button.timestamp)});
        break;
      }
      default:
        break;
    }
  }
}

void sleep_pumping(Window* w, double seconds) {
  // Without a window this is a plain sleep.
  if (!w) {
    sleep_seconds(seconds);
    return;
  }
  using clock = std::chrono::steady_clock;
  auto end = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    // Events are pumped at least once even for a zero or negative interval. While more than 1.5 ms
    // remain it sleeps 1 ms per round; after that it only yields, so a coarse delay cannot
    // overshoot the end.
    pump_window_events(w);
    auto left = end - clock::now();
    if (left <= clock::duration::zero()) break;
    if (left > std::chrono::microseconds(1500))
      SDL_Delay(1);
    else
      std::this_thread::yield();
  }
}

bool next_event(Window* w, InputEvent* event) {
  pump_window_events(w);
  // Controllers are polled only when the queue is empty, so events already queued come out before
  // anything poll_devices adds.
  if (take_event(w->events, event, nullptr)) return true;
  poll_devices(w);
  return take_event(w->events, event, nullptr);
}

bool next_event_until(Window* w, TimeValue limit, InputEvent* event) {
  pump_window_events(w);
  // The same two tries as next_event, with limit handed to take_event on both.
  if (take_event(w->events, event, &limit)) return true;
  poll_devices(w);
  return take_event(w->events, event, &limit);
}

void message_box(const char* title, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text longer than 1023 characters is cut; on stderr a newline is added only when the text does
  // not already end in one.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "%s: %s%s", title, text, text[0] && text[strlen(text) - 1] == '\n' ? "" : "\n");
  // Without a display SDL fails at once and the standard error copy stands.
  if (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY"))
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
