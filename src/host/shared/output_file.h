// The files made offline, whole or not at all (output_file.cpp), and the
// sinks that make them: --export (smf_export.h), --render (render.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/shared/midi_stream.h"

// Every output of a run (the export, the render, the capture, the screen
// dumps) is one of these. It is written to a temporary file in the folder of
// the name asked for, which takes that name only when it is whole (a rename,
// so a reader never sees half of it, and an old file of that name stays
// until then). What fails says so in one line naming the file; nothing is
// left. A name that is not a regular file (a device, a FIFO, /dev/stdout,
// "-" for standard output) is written into in place instead; a folder is
// refused. A file replaced keeps its mode and owner; one the user may not
// write is refused.

// How a new file (no file of its name yet) is made: under a temporary name
// like any other, or at its name at once, so that it can be read as it
// grows (a capture: nothing was there to lose, and an old file of its name
// is still replaced whole).
enum class NewFile : uint8_t { whole, as_it_grows };

struct OutputFile {
    std::string path;        // as asked for
    std::string final_path;  // the name it takes: path, a symbolic link followed
    std::string temp_path;   // beside it, while it is being written
    const char* label = "";  // what the lines call it before its name ("the screenshot ")
    int fd = -1;
    uint64_t end = 0;        // bytes appended so far
    bool failed = false;     // said once; nothing more is written
    bool reader_gone = false;  // failed: standard output's reader has gone (nothing said)
    bool in_place = false;   // a device, a FIFO or a descriptor, written into
                             // as it is, in order, never renamed or removed
    bool made_at_name = false;   // NewFile::as_it_grows: made at its own name;
                                 // removed if it fails
};

// Makes the temporary file; false after its line.
bool output_file_open(OutputFile& file, const std::string& path, const char* label = "",
                      NewFile new_file = NewFile::whole);
// Appends / writes at offset; false (after its line, once) on a write error.
bool output_file_write(OutputFile& file, const void* bytes, size_t length);
bool output_file_write_at(OutputFile& file, uint64_t offset, const void* bytes, size_t length);
// The file gets its name (flushed to the disk first); false after its line,
// and then the temporary file is gone too.
bool output_file_commit(OutputFile& file);
// The temporary file is removed.
void output_file_discard(OutputFile& file);
// The file of the name asked for is the one that fd has open (the song).
bool output_file_is(const OutputFile& file, int fd);
// The file at path (a link followed) is the one that fd has open.
bool output_name_is(const std::string& path, int fd);
// A write to path failed with error: when path is standard output and its
// reader has gone (`kavel --capture=- | head`), the run quits quietly and
// ends by SIGPIPE, as a program of a shell's pipe does; true then.
bool output_reader_gone(const std::string& path, int error);
// The two output names ("-": standard output) are one file, by different
// ways of writing it, or by a link; a character device is never one file.
bool output_names_one_file(const std::string& a, const std::string& b);

// A sink that makes a file from the run. It sees every piece of the
// interface's stream (also cut and stray ones, which a file keeps).
class FileSink {
public:
    virtual ~FileSink() = default;
    virtual void piece(const MidiStreamEvent& event) = 0;
    // The machine's all-notes-off of one channel at the way out, for a note
    // still sounding (the all-sound-off after it is not given: it would cut
    // the release short).
    virtual void all_notes_off(const MidiStreamEvent& event) = 0;
    // The program set a tempo: a tick now lasts tick_length PIT input clocks.
    virtual void tempo(uint32_t tick_count, uint32_t tick_length) { (void)tick_count, (void)tick_length; }
    // Writes the file out (the run ended at song time end_tick, end_us
    // microseconds after it began) or,
    // without write, leaves it unmade. False when it was to be written and
    // could not be. After it, `summary` tells what was written.
    virtual bool finish(bool write, uint32_t end_tick, int64_t end_us) = 0;
    virtual const OutputFile& file() const = 0;
    virtual std::string summary() const = 0;
};
