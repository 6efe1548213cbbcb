/*
 * Mixes 8-bit unsigned samples in software and drives that mixer from an SDL device or, for
 * read-back, from on-demand calls. Each voice plays a sample buffer, shared by its copies, that
 * was resampled to the mixer rate when the voice was created. Its position advances in 31-bit
 * fixed point, and its per-side levels index a precomputed table of scaled samples. Playing voices
 * sit in per-side, per-level lists, so each fragment gives the channel limit to the loudest sides
 * first while the rest only advance. Every voice change takes the mixer mutex, because
 * mix_fragment runs on SDL's audio thread.
 */
#include "platform/audio.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/log.h"
#include "platform/options.h"

// The platform layer allocates with the standard library directly (its
// threads must not reach into the program's allocation checker).

namespace {

// users counts the voices sharing bytes. The last destroy_voice frees both the bytes and the
// buffer.
struct SampleBuffer {
  int users;
  int length;
  uint8_t* bytes;
};

// Example: frequency 44100 at mixer rate 22050 gives a step of 2 << 31, so two source bytes per
// output frame.
constexpr int fraction_bits = 31;

}  // namespace

struct Voice {
  Mixer* mixer;
  SampleBuffer* buffer;
  uint64_t position;  // byte index << 31 plus a 31-bit fraction
  bool looping, playing, pannable, restart, finished;
  int frequency, volume, pan;
  int level[2];           // left (or mono), right
  int previous_level[2];  // the levels of the last fragment
  // The last byte of the previous fragment is kept so a midpoint crossing at the start of the next
  // fragment is still seen.
  int last_byte;          // for midpoint crossings
  bool mixed_now[2];      // chosen for this fragment within the channel limit
  // Level lists, one per side: the voice sits in list listed_level[s] while playing.
  Voice* next[2];
  Voice* prev[2];
  int listed_level[2];  // -1 when not listed
  Voice* next_voice;    // every voice of the mixer
  Voice* prev_voice;
};

// heads and tails are indexed [side][level]. voices links every voice, playing or not, through
// next_voice and prev_voice.
struct Mixer {
  std::mutex lock;
  int rate;
  bool stereo;
  int channel_limit;
  // Both accumulators are allocated even for a mono mixer. They grow to the largest fragment asked
  // for and never shrink.
  int32_t* accumulators[2];
  int accumulator_frames;
  Voice* heads[2][mix_level_count];
  Voice* tails[2][mix_level_count];
  Voice* voices;
};

namespace {

// u is the unsigned sample, and s is its signed offset from 128. The magnitude is reduced by 1 and
// scaled by level/32, truncating toward zero. Example at level 16: u = 200 gives 16 * 71 / 32 =
// 35, u = 0 gives -(127 * 16 / 32) = -63, and u = 128 or 129 gives 0.
struct LevelTable {
  int16_t c[mix_level_count][256];
  LevelTable() {
    for (int level = 0; level < mix_level_count; ++level)
      for (int u = 0; u < 256; ++u) {
        int s = u - 128;
        int v = 0;
        if (s >= 1) v = level * (s - 1) / 32;
        else if (s == -128) v = -(127 * level / 32);
        else if (s <= -1) v = -(level * (-s - 1) / 32);
        c[level][u] = int16_t(v);
      }
  }
};

const LevelTable& level_table() {
  // The table is built once, on first use; a function-local static is initialised safely even when
  // threads race.
  static const LevelTable table;
  return table;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void unlink_side(Mixer* m, Voice* v, int side) {
  int l = v->listed_level[side];
  // A voice that is not listed is left unchanged.
  if (l < 0) return;
  if (v->prev[side]) v->prev[side]->next[side] = v->next[side];
  else m->heads[side][l] = v->next[side];
  if (v->next[side]) v->next[side]->prev[side] = v->prev[side];
  else m->tails[side][l] = v->prev[side];
  v->next[side] = v->prev[side] = nullptr;
  v->listed_level[side] = -1;
}

void append_side(Mixer* m, Voice* v, int side, int l) {
  // This appends at the tail, so a voice that has just changed level is the last one chosen among
  // equals. Callers unlink it first.
  v->listed_level[side] = l;
  v->next[side] = nullptr;
  v->prev[side] = m->tails[side][l];
  if (m->tails[side][l]) m->tails[side][l]->next[side] = v;
  else m->heads[side][l] = v;
  m->tails[side][l] = v;
}

// Puts a playing voice in the list of its level on each side (at the end of
// it when it moves), takes a stopped one out.
void relist(Voice* v) {
  Mixer* m = v->mixer;
  // Only side 0's lists are used on a mono mixer.
  int sides = m->stereo ? 2 : 1;
  for (int s = 0; s < sides; ++s) {
    if (!v->playing) {
      unlink_side(m, v, s);
    } else if (v->listed_level[s] != v->level[s]) {
      unlink_side(m, v, s);
      append_side(m, v, s, v->level[s]);
    }
  }
}

void update_levels(Voice* v) {
  v->level[0] = left_level(v->volume, v->pan);
  // On a mono mixer, level[1] stays 0.
  v->level[1] = v->mixer->stereo ? right_level(v->volume, v->pan) : 0;
  relist(v);
}

void mix_voice(Mixer* m, Voice* v, int frames) {
  // The restart requested by start_voice is applied here, on the mixing side.
  if (v->restart) v->position = 0;
  const LevelTable& t = level_table();
  const uint8_t* bytes = v->buffer->bytes;
  const uint64_t end = uint64_t(v->buffer->length) << fraction_bits;
  const uint64_t step = (uint64_t(unsigned(v->frequency)) << fraction_bits) / uint64_t(m->rate);
  int sides = m->stereo ? 2 : 1;
  // Both sides of the voice lost the channel budget this fragment.
  if (!v->mixed_now[0] && !v->mixed_now[1]) {
    // Not heard this fragment: only its position moves on.
    v->position += step * uint64_t(frames);
    if (v->position >= end) {
      if (!v->looping) {
        v->finished = true;
        return;
      }
      v->position %= end;
    }
    // last_byte tracks the new position so the next crossing test starts from there.
    v->last_byte = bytes[v->position >> fraction_bits];
    return;
  }
  // A changed level does not switch at once. The previous level continues until the waveform
  // crosses the midpoint, so the step lands near silence.
  int use[2];
  bool fading[2];
  for (int s = 0; s < 2; ++s) {
    fading[s] = v->previous_level[s] != v->level[s];
    use[s] = fading[s] ? v->previous_level[s] : v->level[s];
  }
  int last = v->last_byte;
  for (int f = 0; f < frames; ++f) {
    int byte = bytes[v->position >> fraction_bits];
    // Bit 0x80 differs when the samples lie on opposite sides of 128; for example, 127 (0x7F)
    // followed by 128 (0x80) is a crossing.
    bool crossed = ((byte ^ last) & 0x80) != 0;
    last = byte;
    for (int s = 0; s < sides; ++s) {
      if (fading[s] && crossed) {
        fading[s] = false;
        use[s] = v->level[s];
      }
      // A side without budget still moves through its fade but adds nothing.
      if (v->mixed_now[s]) m->accumulators[s][f] += t.c[use[s]][byte];
    }
    v->position += step;
    if (v->position >= end) {
      if (!v->looping) {
        v->finished = true;
        // A non-looping voice that reaches the end stops contributing for the rest of the
        // fragment.
        break;
      }
      v->position %= end;
    }
  }
  v->last_byte = last;
}

// The sum is clamped to -127 ... 126 and biased to 1 ... 254; anything beyond becomes 0 or 255.
// Example: -128 gives 0, 0 gives 128, 127 gives 255.
uint8_t output_byte(int32_t v) {
  if (v < -127) return 0;
  if (v > 126) return 255;
  return uint8_t(v + 128);
}

}  // namespace

int level_contribution(int level, int byte) {
  // The level is clamped and the byte masked, so any input stays inside the table.
  return level_table().c[clamp_int(level, 0, max_mix_level)][byte & 255];
}

// Example with volume 32768: pan 0 gives left 15 and right 16; pan -32768 gives left 31 and right
// 0.
int left_level(int volume, int pan) { return int((int64_t(32767 - pan) * volume) >> 26); }
int right_level(int volume, int pan) { return int((int64_t(volume) * (pan + 32768)) >> 26); }

// A fragment is 1/64 s. Example: 125 ms gives 125 * 64 / 1000 = 8 fragments, clamped to 1 ... 32.
int fragments_ahead(int mixahead_ms) { return clamp_int(mixahead_ms * 64 / 1000, 1, 32); }

Mixer* create_mixer(int rate, bool stereo, int channel_limit) {
  // The Mixer is value-initialised, so every level list and the voice list start empty. A negative
  // channel limit becomes 0.
  if (rate <= 0) return nullptr;
  auto* m = new (std::nothrow) Mixer{};
  if (!m) return nullptr;
  m->rate = rate;
  m->stereo = stereo;
  m->channel_limit = channel_limit < 0 ? 0 : channel_limit;
  return m;
}

void destroy_mixer(Mixer* m) {
  if (!m) return;
  while (m->voices) destroy_voice(m->voices);
  free(m->accumulators[0]);
  free(m->accumulators[1]);
  delete m;
}

int mixer_rate(const Mixer* m) { return m->rate; }
bool mixer_stereo(const Mixer* m) { return m->stereo; }

void mix_fragment(Mixer* m, uint8_t* out, int frames) {
  int channels = m->stereo ? 2 : 1;
  if (frames <= 0) return;
  std::lock_guard<std::mutex> hold(m->lock);
  // If growing fails, the old buffers stay, as realloc leaves them, and the output is filled with
  // silence (128).
  if (frames > m->accumulator_frames) {
    auto* left = static_cast<int32_t*>(realloc(m->accumulators[0], sizeof(int32_t) * frames));
    if (left) m->accumulators[0] = left;
    auto* right = static_cast<int32_t*>(realloc(m->accumulators[1], sizeof(int32_t) * frames));
    if (right) m->accumulators[1] = right;
    if (!left || !right) {
      memset(out, 128, size_t(frames) * channels);
      return;
    }
    m->accumulator_frames = frames;
  }
  memset(m->accumulators[0], 0, sizeof(int32_t) * frames);
  memset(m->accumulators[1], 0, sizeof(int32_t) * frames);

  // The loudest sides first, until the channel limit is spent.
  int budget = m->channel_limit;
  for (int level = max_mix_level; level >= 0; --level) {
    Voice* a = m->heads[0][level];
    Voice* b = m->stereo ? m->heads[1][level] : nullptr;
    while (a || b) {
      if (a) {
        a->mixed_now[0] = budget > 0 && level >= 1;
        if (a->mixed_now[0]) --budget;
        a = a->next[0];
      }
      if (b) {
        b->mixed_now[1] = budget > 0 && level >= 1;
        if (b->mixed_now[1]) --budget;
        b = b->next[1];
      }
    }
  }
  for (Voice* v = m->voices; v; v = v->next_voice)
    if (v->playing && !v->finished) mix_voice(m, v, frames);

  for (Voice* v = m->voices; v; v = v->next_voice) {
    v->restart = false;
    // A level change waits for a midpoint crossing, but never beyond one
    // fragment: a constant signal would never cross.
    v->previous_level[0] = v->level[0];
    v->previous_level[1] = v->level[1];
    // Voices that reached their end or were stopped leave the level lists here, under the lock.
    if (v->playing && v->finished) {
      v->playing = false;
      relist(v);
    }
  }

  // Stereo output is interleaved left then right. A mono mixer writes only the left sums.
  if (m->stereo) {
    for (int f = 0; f < frames; ++f) {
      out[2 * f] = output_byte(m->accumulators[0][f]);
      out[2 * f + 1] = output_byte(m->accumulators[1][f]);
    }
  } else {
    for (int f = 0; f < frames; ++f) out[f] = output_byte(m->accumulators[0][f]);
  }
}

Voice* create_voice(Mixer* m, int size, const uint8_t* data, int source_rate) {
  // A source_rate of 0 means the data is already at the mixer rate. Otherwise, bytes are picked by
  // nearest lower index; for example, 11025 bytes at 11025 Hz on a 22050 Hz mixer give 22050
  // bytes, byte i taken from data[i / 2].
  if (!m || size <= 0 || source_rate < 0) return nullptr;
  // 64-bit: 32768 bytes at 88320 Hz overflow 32 bits.
  int64_t length = size;
  if (source_rate != 0) length = int64_t(size) * m->rate / source_rate;
  // The length is limited to 2^30 bytes. A length that rounds to zero fails.
  if (length <= 0 || length > (int64_t(1) << 30)) return nullptr;
  auto* buffer = static_cast<SampleBuffer*>(malloc(sizeof(SampleBuffer)));
  auto* bytes = static_cast<uint8_t*>(malloc(size_t(length)));
  auto* v = static_cast<Voice*>(calloc(1, sizeof(Voice)));
  if (!buffer || !bytes || !v) {
    free(buffer);
    free(bytes);
    free(v);
    return nullptr;
  }
  // Null data gives a buffer of silence that write_voice can fill later.
  if (!data) memset(bytes, 128, size_t(length));
  else if (source_rate == 0) memcpy(bytes, data, size_t(length));
  else
    for (int64_t i = 0; i < length; ++i) bytes[i] = data[i * source_rate / m->rate];
  *buffer = {1, int(length), bytes};
  v->mixer = m;
  v->buffer = buffer;
  // Only a stereo mixer's voices pan; a mono voice's pan stays at -32768, where left_level is
  // largest.
  v->pannable = m->stereo;
  v->frequency = m->rate;
  v->volume = max_volume;
  v->pan = v->pannable ? 0 : -32768;
  v->last_byte = 128;
  v->listed_level[0] = v->listed_level[1] = -1;
  // The lock guards only the insertion into the voice list. The voice is listed by level only once
  // start_voice runs.
  std::lock_guard<std::mutex> hold(m->lock);
  v->level[0] = v->previous_level[0] = left_level(v->volume, v->pan);
  v->level[1] = v->previous_level[1] = m->stereo ? right_level(v->volume, v->pan) : 0;
  v->next_voice = m->voices;
  if (m->voices) m->voices->prev_voice = v;
  m->voices = v;
  return v;
}

// A copy shares the buffer and takes its settings, but not its position or playing state, so it
// starts stopped.
Voice* copy_voice(Voice* voice) {
  if (!voice) return nullptr;
  Mixer* m = voice->mixer;
  auto* v = static_cast<Voice*>(calloc(1, sizeof(Voice)));
  if (!v) return nullptr;
  std::lock_guard<std::mutex> hold(m->lock);
  v->mixer = m;
  v->buffer = voice->buffer;
  ++v->buffer->users;
  v->pannable = voice->pannable;
  v->looping = voice->looping;
  v->frequency = voice->frequency;
  v->volume = voice->volume;
  v->pan = voice->pan;
  v->last_byte = 128;
  v->listed_level[0] = v->listed_level[1] = -1;
  v->level[0] = v->previous_level[0] = voice->level[0];
  v->level[1] = v->previous_level[1] = voice->level[1];
  v->next_voice = m->voices;
  if (m->voices) m->voices->prev_voice = v;
  m->voices = v;
  return v;
}

void destroy_voice(Voice* v) {
  if (!v) return;
  Mixer* m = v->mixer;
  {
    std::lock_guard<std::mutex> hold(m->lock);
    unlink_side(m, v, 0);
    unlink_side(m, v, 1);
    if (v->prev_voice) v->prev_voice->next_voice = v->next_voice;
    else m->voices = v->next_voice;
    if (v->next_voice) v->next_voice->prev_voice = v->prev_voice;
    // The buffer is freed only by its last user. The voice itself is freed after the lock is
    // released.
    if (--v->buffer->users == 0) {
      free(v->buffer->bytes);
      free(v->buffer);
    }
  }
  free(v);
}

// Calling this on a voice that is already playing restarts it from position 0 at the next
// fragment.
void start_voice(Voice* v) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  v->restart = true;
  v->finished = false;
  v->playing = true;
  relist(v);
}

void stop_voice(Voice* v) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  // finished silences the voice at once; mix_fragment clears playing and unlists it at the end of
  // the next fragment.
  if (v->playing) v->finished = true;
}

void set_frequency(Voice* v, int hz) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  // A frequency of 0 makes the step 0, so the position stays put.
  v->frequency = hz < 0 ? 0 : hz;
}

void set_volume(Voice* v, int volume) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  v->volume = clamp_int(volume, 0, max_volume);
  update_levels(v);
}

void set_pan(Voice* v, int pan) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  v->pan = v->pannable ? clamp_int(pan, -32768, 32767) : -32768;
  update_levels(v);
}

void set_looping(Voice* v, bool on) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  v->looping = on;
}

int play_position(Voice* v) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  // The result is 0 while a restart is still pending.
  if (!v->playing || v->finished || v->restart) return 0;
  return int(v->position >> fraction_bits);
}

bool voice_playing(Voice* v) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  return v->playing && !v->finished;
}

void voice_levels(Voice* v, int* left, int* right) {
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  *left = v->level[0];
  *right = v->level[1];
}

void write_voice(Voice* v, int count, const uint8_t* data, int offset) {
  if (count <= 0 || !data) return;
  std::lock_guard<std::mutex> hold(v->mixer->lock);
  int64_t length = v->buffer->length;
  int64_t start = offset;
  // Only the last length bytes are kept, and start is advanced by the number dropped so they land
  // where a full write would have put them.
  if (count > length) {
    data += count - length;
    start += count - length;
    count = int(length);
  }
  // The write wraps around the buffer. Example: length 100, offset 90, count 30 writes 10 bytes at
  // 90 ... 99 and 20 at 0 ... 19. A negative offset wraps from the end.
  start %= length;
  if (start < 0) start += length;
  int64_t first = count < length - start ? count : length - start;
  memcpy(v->buffer->bytes + start, data, size_t(first));
  if (first < count) memcpy(v->buffer->bytes, data + first, size_t(count - first));
}

// The program's device.

namespace {

struct AudioDevice {
  Mixer* mixer;
  SDL_AudioDeviceID id;  // 0 for the read-back device
  int fragment_frames;
  uint8_t* fragment;  // the system stream's current fragment
  int fragment_bytes, fragment_used;
  bool thread_started;
  int frames_per_read;  // read-back device
  uint8_t* read_buffer;
};

AudioDevice* g_device = nullptr;

// Runs on the system's audio thread.
void fill_stream(void* context, Uint8* stream, int length) {
  // fragment_used starts equal to fragment_bytes, so the first call mixes a fresh fragment before
  // copying.
  auto* d = static_cast<AudioDevice*>(context);
  if (!d->thread_started) {
    d->thread_started = true;
    log_printf("Audio thread begin\n");
  }
  while (length > 0) {
    if (d->fragment_used == d->fragment_bytes) {
      mix_fragment(d->mixer, d->fragment, d->fragment_frames);
      d->fragment_used = 0;
    }
    int n = d->fragment_bytes - d->fragment_used;
    if (n > length) n = length;
    memcpy(stream, d->fragment + d->fragment_used, size_t(n));
    d->fragment_used += n;
    stream += n;
    length -= n;
  }
}

void free_device(AudioDevice* d) {
  destroy_mixer(d->mixer);
  free(d->fragment);
  free(d->read_buffer);
  free(d);
}

// The default is 16 channels, clamped to 0 ... 4096.
int channel_limit_option() { return clamp_int(option_number("sound-channels", 16), 0, 4096); }

}  // namespace

bool open_audio(Window*) {
  log_printf("Opening waveOut audio...\n");
  if (g_device) {
    log_printf("Audio already open\n");
    return false;
  }
  if (!option_flag("waveout", 1)) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log_printf("No audio device\n");
    return false;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  log_printf("Found a %s\n", driver ? driver : "sound device");
  int limit = channel_limit_option();
  int rate = clamp_int(option_number("sound-rate", 22050), 4000, 192000);
  int ahead = fragments_ahead(option_number("sound-mixahead", 125));

  auto* d = static_cast<AudioDevice*>(calloc(1, sizeof(AudioDevice)));
  if (d) {
    // Example: 22050 Hz gives 344 frames per fragment, 688 bytes of stereo U8.
    d->fragment_frames = rate / 64;
    d->fragment_bytes = d->fragment_used = d->fragment_frames * 2;
    d->fragment = static_cast<uint8_t*>(malloc(size_t(d->fragment_bytes)));
    d->mixer = create_mixer(rate, true, limit);
  }
  if (!d || !d->fragment || !d->mixer) {
    log_printf("malloc() failed\n");
    if (d) free_device(d);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // The system buffer holds about the mix-ahead; it queues what we mix.
  int samples = 64;
  while (samples * 2 <= ahead * d->fragment_frames && samples < 32768) samples *= 2;
  SDL_AudioSpec want = {};
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = 2;
  want.samples = Uint16(samples);
  want.callback = fill_stream;
  want.userdata = d;
  SDL_AudioSpec have;
  // allowed_changes is 0, so SDL converts to the requested format if the hardware differs; have is
  // not read.
  d->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (d->id == 0) {
    log_printf("Can't open waveOut\n");
    free_device(d);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  log_printf("Waveout rate: %d\n", rate);
  log_printf("Waveout channels: %d\n", limit);
  log_printf("Waveout mixahead: %d\n", ahead * 1000 / 64);
  g_device = d;
  // Unpausing starts the callbacks, so g_device is set before this call.
  SDL_PauseAudioDevice(d->id, 0);
  log_printf("Audio opened!\n");
  return true;
}

bool open_recording_audio(Window*, int rate, int frames_per_read) {
  log_printf("Opening readback audio...\n");
  if (g_device) {
    log_printf("Audio already open\n");
    return false;
  }
  // The read-back device opens no SDL audio; read_mixed does the mixing.
  if (rate <= 0 || frames_per_read <= 0) return false;
  auto* d = static_cast<AudioDevice*>(calloc(1, sizeof(AudioDevice)));
  if (d) {
    d->frames_per_read = frames_per_read;
    d->read_buffer = static_cast<uint8_t*>(malloc(size_t(frames_per_read) * 2));
    d->mixer = create_mixer(rate, true, channel_limit_option());
  }
  if (!d || !d->read_buffer || !d->mixer) {
    log_printf("Malloc failed\n");
    if (d) free_device(d);
    return false;
  }
  g_device = d;
  log_printf("Audio opened!\n");
  return true;
}

void close_audio() {
  if (!g_device) {
    log_printf("Can't close audio, not open\n");
    return;
  }
  log_printf("Closing audio\n");
  AudioDevice* d = g_device;
  // g_device is cleared first, so audio_open and audio_mixer report closed while teardown runs.
  g_device = nullptr;
  if (d->id) {
    SDL_CloseAudioDevice(d->id);  // waits for the audio thread
    if (d->thread_started) log_printf("Audio thread end\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // The mixer is freed only after the device is closed, so no callback can still be using it.
  free_device(d);
}

bool audio_open() { return g_device != nullptr; }
Mixer* audio_mixer() { return g_device ? g_device->mixer : nullptr; }
void update_audio() {}

const uint8_t* read_mixed(int* size) {
  if (!g_device || !g_device->read_buffer) return nullptr;
  // Each call mixes frames_per_read new frames of interleaved stereo into the same buffer, which
  // the next call overwrites.
  mix_fragment(g_device->mixer, g_device->read_buffer, g_device->frames_per_read);
  if (size) *size = g_device->frames_per_read * 2;
  return g_device->read_buffer;
}
