// Audio output: voices of unsigned 8-bit samples (128 is silence) that loop,
// change volume, pan and playback rate while playing and can be rewritten
// while they play. One software mixer turns them into 8-bit output; it feeds
// the system's audio stream from the system's own audio thread, or, for
// recording, hands out mixed blocks on request (the read-back device).
//
// Every voice operation takes the mixer lock the audio thread mixes under, so
// the main thread never waits longer than one fragment's mixing.
#pragma once
#include <cstdint>

struct Window;
struct Mixer;
struct Voice;

constexpr int max_mix_level = 31;
constexpr int mix_level_count = 32;
constexpr int max_volume = 32767;

// The contribution of one sample byte at a level (0..31); level 0 is silent.
int level_contribution(int level, int byte);
// Left (or mono) and right levels of a volume and pan.
int left_level(int volume, int pan);
int right_level(int volume, int pan);
// The number of fragments (1/64 s each) mixed ahead for a mix-ahead in ms: 1..32.
int fragments_ahead(int mixahead_ms);

// A mixer of its own (tests, the read-back device, benchmarks): output rate in
// frames per second, stereo or mono, the number of voice sides mixed at once.
// None when memory is short.
Mixer* create_mixer(int rate, bool stereo, int channel_limit);
void destroy_mixer(Mixer* mixer);  // destroys its voices too
// Mixes the next `frames` output frames as one fragment into out (two bytes a
// frame, left then right, when stereo; one when mono).
void mix_fragment(Mixer* mixer, uint8_t* out, int frames);
int mixer_rate(const Mixer* mixer);
bool mixer_stereo(const Mixer* mixer);

// Voices. create_voice copies size bytes; a source rate other than 0 first
// resamples them (nearest sample) from that rate to the output rate. A new
// voice is stopped, not looping, at full volume and centred. None for a bad
// size or when memory is short.
Voice* create_voice(Mixer* mixer, int size, const uint8_t* data, int source_rate);
// A stopped voice sharing the sample buffer, with the same looping, volume, pan and frequency.
Voice* copy_voice(Voice* voice);
void destroy_voice(Voice* voice);  // none is ignored
void start_voice(Voice* voice);    // from the beginning; a playing voice restarts
void stop_voice(Voice* voice);     // leaves the mix at the end of the next fragment
void set_frequency(Voice* voice, int hz);
void set_volume(Voice* voice, int volume);  // 0..32767
void set_pan(Voice* voice, int pan);        // -32768 left .. 32767 right
void set_looping(Voice* voice, bool on);
// The byte offset being played; 0 when stopped or a restart is pending.
int play_position(Voice* voice);
// Copies count bytes into the buffer from offset (modulo its length) on,
// wrapping round its end; of more bytes than the buffer holds only the last
// buffer-length ones land (where they would have landed).
void write_voice(Voice* voice, int count, const uint8_t* data, int offset);
bool voice_playing(Voice* voice);
// The levels the voice is mixed at now (tests).
void voice_levels(Voice* voice, int* left, int* right);

// The program's device: the system stream, or the read-back device when recording.
bool open_audio(Window* window);
bool open_recording_audio(Window* window, int rate, int frames_per_read);
void close_audio();
bool audio_open();
// The open device's mixer (voices are created on it), or none.
Mixer* audio_mixer();
// Per-pass service; nothing to do for the devices here.
void update_audio();
// Read-back device only: the next frames_per_read frames, mixed, as
// 2 x frames_per_read bytes (left, right); none on any other device.
const uint8_t* read_mixed(int* size);
