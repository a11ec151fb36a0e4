// The runs of a folder's songs, side by side (song_jobs.cpp): the machine
// service machine_run_song_jobs, on Linux.
#pragma once

#include <vector>

#include "machine/settings.h"

SongJobsOutcome host_run_song_jobs(const std::vector<SongJob>& jobs);
