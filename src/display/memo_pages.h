// The pages that can take the place of the two event lists: the track memo
// page (the comments of the 18 tracks, of the focused pane's half in a song
// of 36) and the song memo page (the key
// functions in the small font above the song's memo). The browser erases the
// event areas before it calls either.
#pragma once

void show_track_memo_page();
void show_song_memo_page();
// One text of the key function list in the small font: column 4, top pixel
// row 9 * row - 25, white on black.
void draw_help_line(int row, const char* text);
