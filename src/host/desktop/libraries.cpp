// dlopen of the host's large libraries, once each, by their run-time names.
#include "host/desktop/libraries.h"
#include "host/desktop/x11_library.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <mutex>

namespace {

// What one library's only loading attempt left behind. The handle is never closed, so the function
// pointers stay good until the process ends.
struct Loaded {
    std::once_flag once;
    bool ok = false;
    void* handle = nullptr;
    char why[256] = "";
};

// Opens the first of names that loads and fills table from it.
template <typename Table, typename Fill>
const Table* load(Table& table, Loaded& loaded, const char* const* names, Fill fill, const char** why) {
    // A failure counts as the one attempt too: later calls do not try again, but return nullptr
    // with the same reason.
    std::call_once(loaded.once, [&] {
        void* handle = nullptr;
        // RTLD_NOW makes a library with unresolved symbols fail here rather than at some later
        // call; RTLD_LOCAL keeps its symbols from resolving those of libraries loaded afterwards.
        for (const char* const* n = names; *n && !handle; ++n) handle = dlopen(*n, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::snprintf(loaded.why, sizeof loaded.why, "%s is not installed", names[0]);
            return;
        }
        loaded.handle = handle;
        // The names are not tried further from here: a library that opens but lacks a function
        // ends the attempt.
        const char* missing = fill(table, handle);
        if (missing) {
            std::snprintf(loaded.why, sizeof loaded.why, "%s lacks %s", names[0], missing);
            return;
        }
        // Set last, so a table filled only in part is never handed out.
        loaded.ok = true;
    });
    // Points into static storage, so the caller need not copy it; the text is empty after a
    // success.
    if (why) *why = loaded.why;
    return loaded.ok ? &table : nullptr;
}

// Made for the fill functions below: it uses their table and handle by name, and its return leaves
// the fill function with the name of the first function not found.
#define KAVEL_RESOLVE(name)                                                      \
    if (!(table.name = reinterpret_cast<decltype(table.name)>(dlsym(handle, #name)))) \
        return #name;

// Each library has its own table, outcome and names, the names in order of preference and ended by
// nullptr, which stops the search in load.
SdlLibrary sdl_table;
Loaded sdl_loaded;
constexpr const char* sdl_names[] = {"libSDL2-2.0.so.0", "libSDL2.so", nullptr};

FluidSynthLibrary fluid_table;
Loaded fluid_loaded;
constexpr const char* fluid_names[] = {"libfluidsynth.so.3", "libfluidsynth.so", nullptr};

RtMidiLibrary rtmidi_table;
Loaded rtmidi_loaded;
constexpr const char* rtmidi_names[] = {"librtmidi.so.6", "librtmidi.so.7", "librtmidi.so", nullptr};

JackLibrary jack_table;
Loaded jack_loaded;
constexpr const char* jack_names[] = {"libjack.so.0", "libjack.so", nullptr};

SndfileLibrary sndfile_table;
Loaded sndfile_loaded;
constexpr const char* sndfile_names[] = {"libsndfile.so.1", "libsndfile.so", nullptr};

X11Library x11_table;
Loaded x11_loaded;
constexpr const char* x11_names[] = {"libX11.so.6", "libX11.so", nullptr};

std::mutex sdl_init_lock;

}  // namespace

// The function list expands to one lookup for each entry, so a function added to the list in the
// header is resolved here with no other change.
const SdlLibrary* sdl_library(const char** why) {
    return load(sdl_table, sdl_loaded, sdl_names, [](SdlLibrary& table, void* handle) -> const char* {
        KAVEL_SDL_FUNCTIONS(KAVEL_RESOLVE)
        return nullptr;
    }, why);
}

// Calls through the table without a check, hence the need for an earlier successful sdl_library().
int sdl_init_subsystem(Uint32 subsystem) {
    std::lock_guard<std::mutex> lock(sdl_init_lock);
    return sdl_table.SDL_InitSubSystem(subsystem);
}

void sdl_quit_subsystem(Uint32 subsystem) {
    std::lock_guard<std::mutex> lock(sdl_init_lock);
    sdl_table.SDL_QuitSubSystem(subsystem);
    // Still under the lock, so no other thread can start a subsystem between the check and
    // SDL_Quit.
    if (sdl_table.SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl_table.SDL_Quit();
}

// Has its effect only before the first fluidsynth_library() call, which is what brings the OpenMP
// runtime in.
void fluidsynth_prepare() {
    // FluidSynth loads SoundFont samples with OpenMP, by default a thread for
    // every processor, each spinning a while after the load: one is enough.
    // The runtime reads this when it is loaded, with FluidSynth; a setting of
    // the user's own is kept.
    setenv("OMP_NUM_THREADS", "1", 0);
}

const FluidSynthLibrary* fluidsynth_library(const char** why) {
    return load(fluid_table, fluid_loaded, fluid_names, [](FluidSynthLibrary& table, void* handle) -> const char* {
        KAVEL_FLUID_FUNCTIONS(KAVEL_RESOLVE)
        return nullptr;
    }, why);
}

const RtMidiLibrary* rtmidi_library(const char** why) {
    return load(rtmidi_table, rtmidi_loaded, rtmidi_names, [](RtMidiLibrary& table, void* handle) -> const char* {
        KAVEL_RTMIDI_FUNCTIONS(KAVEL_RESOLVE)
        return nullptr;
    }, why);
}

const JackLibrary* jack_library(const char** why) {
    return load(jack_table, jack_loaded, jack_names, [](JackLibrary& table, void* handle) -> const char* {
        KAVEL_JACK_FUNCTIONS(KAVEL_RESOLVE)
        return nullptr;
    }, why);
}

const SndfileLibrary* sndfile_library(const char** why) {
    return load(sndfile_table, sndfile_loaded, sndfile_names, [](SndfileLibrary& table, void* handle) -> const char* {
        KAVEL_SNDFILE_FUNCTIONS(KAVEL_RESOLVE)
        return nullptr;
    }, why);
}

const X11Library* x11_library(const char** why) {
    // SDL comes first because the fill function below needs its handle. When SDL fails, why holds
    // SDL's reason and the X11 attempt is not used up.
    if (!sdl_library(why)) return nullptr;
    return load(x11_table, x11_loaded, x11_names, [](X11Library& table, void* handle) -> const char* {
        KAVEL_X11_FUNCTIONS(KAVEL_RESOLVE)
        void* sdl = sdl_loaded.handle;
        // This one function lives in SDL, not in libX11, so it is looked up in SDL's handle
        // instead of through the macro.
        if (!(table.SDL_GetWindowWMInfo =
                  reinterpret_cast<decltype(table.SDL_GetWindowWMInfo)>(dlsym(sdl, "SDL_GetWindowWMInfo"))))
            return "SDL_GetWindowWMInfo";
        return nullptr;
    }, why);
}
