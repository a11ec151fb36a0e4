// The start-up of a live run: the timer thread ticks (and sends the MIDI
// clock, which reads the song's timebase) while the song still stands, and
// the main loop sets up the play state beside it. Built with ThreadSanitizer
// this shows that the play state is written under the tick's own lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/seq_support.h"

namespace {

TEST(TempoClockLive, ThePlayStateIsSetUpBesideTheTicksOfAStandingSong) {
    machine_reset();
    keyboard_display_reset();
    screen_reset();
    sequencer_reset();
    SongBuilder song;
    song.timebase = 96;
    song.tracks[0].add(note(60, 96, 90, 100));
    load_song_image(song.build());
    HostSettings settings;
    settings.offline = false;
    machine_start(settings);

    play.song_stopped.store(1);
    install_timer();
    // Two ticks seen without taking anything from the timer thread, as the
    // main loop goes on from the start-up ticks without waiting for one.
    while (tempo_clock.tick_serial.load(std::memory_order_relaxed) < 2) std::this_thread::yield();
    init_play_state();
    EXPECT_EQ(play.play_timebase, 96);

    wait_tick_idle();
    remove_timer();
    machine_stop();
    machine_reset();
}

}  // namespace
