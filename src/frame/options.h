// The command line of the program: the options of the MIDI interface and the
// file name, and the loading of the song into its block.
#pragma once

// 0 when the settings are made and the song block holds a file that passed
// the magic check; 1 after printing the reason.
int load_song_from_arguments(int argc, char** argv);

// The usage text, nine lines.
void print_usage();
