// The host's files and console behind the board's DOS (dos_files.cpp): the C
// library's calls for files, the same in every host. The slots of
// HostSystem of the same names.
#pragma once

#include <cstddef>
#include <cstdint>

int host_open_plain(const char* path);
bool host_each_name(const char* folder, bool (*take)(const char* name, void* context), void* context);
int64_t host_file_size(int fd);
uint32_t host_read(int fd, uint8_t* to, uint32_t count);
void host_close(int fd);
void host_console_write(bool to_stderr, const char* bytes, size_t length);
bool host_console_shift_jis();
