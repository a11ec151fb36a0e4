// Checks an exported MIDI file against the capture of the same run: the file
// must hold what a receiver of the wire heard, each message at the run's
// time, with no note left sounding when its tracks are merged in track order.
//
//     std::string wrong = export_differs_from_capture(read_smf(bytes), read_capture(path));
//     EXPECT_EQ(wrong, "");
#pragma once

#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/smf_reader.h"

// What a receiver makes of the captured wire (the machine's silencing at the
// end left out): channel messages with their status, exclusives from F0 to
// the byte that ended them (written as F7 when it was another status byte);
// real-time bytes, system common messages, cut messages and data bytes with
// no status are nothing to it.
std::vector<CapturedMessage> heard_messages(const std::vector<CapturedMessage>& capture);

// "" when the file agrees with the capture, else the first disagreement:
// the same messages (and, at the file's end, an all-notes-off for a channel
// a note was left sounding on); in the order they went out, a file tick that
// never goes back; each at the capture's time (an exclusive by the time the
// next message began at the latest, since it is whole only when the byte that
// ends it comes; from the first message on,
// within a tick and one more for each tempo change, where a slow tempo's
// divided timer may come early); and no note left sounding.
// Without times, the times are not compared: where bytes take their time on
// the wire (a serial interface) and ticks that overran were dropped.
std::string export_differs_from_capture(const SmfFile& smf, const std::vector<CapturedMessage>& capture,
                                        bool times = true);
