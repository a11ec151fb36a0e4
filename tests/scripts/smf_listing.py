#!/usr/bin/python3
# Lists a Standard MIDI File as mido (an independent reader) reads it, one
# event a line: "<track> <absolute tick> <kind> <value>", for the export tests
# to compare with what the project's own reader finds.
import sys

import mido

smf = mido.MidiFile(sys.argv[1])
print(f"format {smf.type} division {smf.ticks_per_beat} tracks {len(smf.tracks)}")
for number, track in enumerate(smf.tracks):
    tick = 0
    for message in track:
        tick += message.time
        if not message.is_meta:
            print(f"{number} {tick} message {bytes(message.bytes()).hex()}")
        elif message.type == "set_tempo":
            print(f"{number} {tick} tempo {message.tempo}")
        elif message.type in ("track_name", "text"):
            value = message.name if message.type == "track_name" else message.text
            print(f"{number} {tick} {message.type} {value.encode('latin1').hex()}")
        elif message.type == "end_of_track":
            print(f"{number} {tick} end")
        else:
            print(f"{number} {tick} {message.type}")
