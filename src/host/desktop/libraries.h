// The host's large libraries, SDL2 (window, keys, one audio output),
// FluidSynth (the built-in synthesizer), RtMidi (external MIDI ports, with
// the ALSA and JACK libraries behind it), JACK's own (to follow its server's
// cycles) and libsndfile (the compressed
// renders, with FLAC, Vorbis, Opus and LAME behind it), are loaded only when
// a run needs them, so that --version, --help and the offline runs start without them.
// Each table holds the library's functions under their own names:
// sdl->SDL_CreateWindow(...), fl->fluid_synth_noteon(...). A function that
// another part of the host needs is added to its list.
#pragma once

#include <SDL.h>
#include <fluidsynth.h>
#include <jack/jack.h>
#include <rtmidi_c.h>
#include <sndfile.h>

#define KAVEL_SDL_FUNCTIONS(X)                                                              \
    X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_WasInit) X(SDL_Quit)     \
    X(SDL_GetError) X(SDL_GetCurrentVideoDriver) X(SDL_GetCurrentDisplayMode)                \
    X(SDL_GetDisplayUsableBounds) X(SDL_CreateWindow) X(SDL_DestroyWindow)                   \
    X(SDL_SetWindowMinimumSize) X(SDL_SetWindowFullscreen) X(SDL_SetWindowTitle)             \
    X(SDL_GetWindowSurface) X(SDL_UpdateWindowSurface) X(SDL_UpdateWindowSurfaceRects)      \
    X(SDL_FillRect) X(SDL_MapRGB) X(SDL_LockSurface) X(SDL_UnlockSurface)                    \
    X(SDL_StartTextInput) X(SDL_StopTextInput) X(SDL_PollEvent) X(SDL_GetModState)          \
    X(SDL_GetTicks64) X(SDL_GetWindowSize) X(SDL_GetMouseState) X(SDL_OpenAudioDevice)       \
    X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice) X(SDL_PushEvent)                         \
    X(SDL_GetScancodeFromName) X(SDL_GetKeyFromScancode) X(SDL_EventState) X(SDL_free)       \
    X(SDL_strdup) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_FreeSurface) X(SDL_SetWindowIcon)

#define KAVEL_FLUID_FUNCTIONS(X)                                                             \
    X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setstr)                  \
    X(fluid_settings_setint) X(fluid_settings_getnum) X(fluid_set_log_function)              \
    X(new_fluid_synth) X(delete_fluid_synth) X(fluid_synth_sfload)                           \
    X(new_fluid_audio_driver2) X(delete_fluid_audio_driver) X(fluid_synth_noteon)            \
    X(fluid_synth_noteoff) X(fluid_synth_key_pressure) X(fluid_synth_cc)                     \
    X(fluid_synth_program_change) X(fluid_synth_channel_pressure) X(fluid_synth_pitch_bend)  \
    X(fluid_synth_sysex) X(fluid_synth_system_reset) X(fluid_synth_write_s16)               \
    X(fluid_synth_write_float) X(fluid_settings_getint) X(fluid_synth_get_cc)               \
    X(fluid_synth_pitch_wheel_sens) X(fluid_synth_set_channel_type)

#define KAVEL_RTMIDI_FUNCTIONS(X)                                                            \
    X(rtmidi_out_create) X(rtmidi_out_free) X(rtmidi_get_port_count) X(rtmidi_get_port_name)  \
    X(rtmidi_open_port) X(rtmidi_close_port) X(rtmidi_out_send_message) X(rtmidi_get_compiled_api) \
    X(rtmidi_out_get_current_api)

#define KAVEL_JACK_FUNCTIONS(X)                                                              \
    X(jack_client_open) X(jack_client_close) X(jack_set_process_callback) X(jack_on_shutdown) \
    X(jack_activate)

#define KAVEL_SNDFILE_FUNCTIONS(X)                                                           \
    X(sf_open_virtual) X(sf_close) X(sf_writef_short) X(sf_writef_float) X(sf_set_string)     \
    X(sf_strerror) X(sf_format_check) X(sf_command)

#define KAVEL_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;

struct SdlLibrary {
    KAVEL_SDL_FUNCTIONS(KAVEL_LIBRARY_FUNCTION)
};

struct FluidSynthLibrary {
    KAVEL_FLUID_FUNCTIONS(KAVEL_LIBRARY_FUNCTION)
};

struct RtMidiLibrary {
    KAVEL_RTMIDI_FUNCTIONS(KAVEL_LIBRARY_FUNCTION)
};

struct JackLibrary {
    KAVEL_JACK_FUNCTIONS(KAVEL_LIBRARY_FUNCTION)
};

struct SndfileLibrary {
    KAVEL_SNDFILE_FUNCTIONS(KAVEL_LIBRARY_FUNCTION)
};

#undef KAVEL_LIBRARY_FUNCTION

// Loads the library on the first call (any thread; the first caller loads,
// the others wait) and returns its table; nullptr when it is not installed or
// lacks a function, with the reason in why (for the caller's one line).
const SdlLibrary* sdl_library(const char** why = nullptr);
const FluidSynthLibrary* fluidsynth_library(const char** why = nullptr);
// Sets the environment FluidSynth is to load in. Changes the environment:
// on the main thread, before any other thread might read it.
void fluidsynth_prepare();
const RtMidiLibrary* rtmidi_library(const char** why = nullptr);
const JackLibrary* jack_library(const char** why = nullptr);
const SndfileLibrary* sndfile_library(const char** why = nullptr);

// SDL counts the users of each of its subsystems in plain integers: the
// window (on the main thread) and the synthesizer's audio output (on its
// starting thread) take theirs and give them back through these, one at a
// time. The last one given back ends SDL. sdl_library() must have loaded.
int sdl_init_subsystem(Uint32 subsystem);
void sdl_quit_subsystem(Uint32 subsystem);
