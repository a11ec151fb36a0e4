// The demo song that ships as examples/demo.rcp.
#pragma once

#include "testing/song_builder.h"

SongBuilder demo_song();
