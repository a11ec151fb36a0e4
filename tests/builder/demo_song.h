// The demo song that ships as examples/demo.rcp.
#pragma once

#include "song_builder.h"

SongBuilder demo_song();
