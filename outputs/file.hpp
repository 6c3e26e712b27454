// A file that tubeshow-watch writes, --gif's recording or one of --png's
// pictures. A regular file, or a new one, is written under a temporary name
// in its folder and put in its place by rename(2) when it is whole, so that
// a failure (a full disk, a signal) leaves an existing file as it was and no
// part of a new one; through a symbolic link, the file it points to is the
// one replaced, and the link stays. Anything else (a device, a FIFO, a
// terminal, /dev/stdout's pipe) is written through as it is, never replaced.
#pragma once

#include <cstddef>
#include <string>

namespace outputs {

struct FileOut {
    std::string target;
    std::string path;   // the temporary file, "" when there is none
    std::string place;  // where it is renamed to: the target, or its links' end
    int fd = -1;
    int error = 0;  // the errno of the first write that failed, or 0

    FileOut() = default;
    FileOut(const FileOut&) = delete;
    FileOut& operator=(const FileOut&) = delete;
    ~FileOut();  // removes the temporary file unless it was put in place
};

// What cannot be done with these files is thrown as std::runtime_error,
// whose what() is "target: cause", or "folder: cause" where the temporary
// file cannot be made in the folder.

// Opens `target` for writing: a temporary file beside it (or beside the
// file its links point to), readable as a new file is made (0666 less the
// umask), or the target itself where it is no regular file.
void open_target(FileOut& file, const std::string& target);

// Writes the bytes whole; false, with the error kept, when they cannot be.
// It throws nothing, for a C library's callback, which an exception must not
// cross: the kept error is thrown by put_in_place.
bool write_all(FileOut& file, const void* bytes, std::size_t size);

// Closes the file and renames a temporary file to its place; a kept error,
// or one of these, is thrown, and the temporary file is left to the
// destructor.
void put_in_place(FileOut& file);

// What went wrong with the file: the kept error where there is one, else
// `otherwise`, as "target: cause".
std::string fault_of(const FileOut& file, const std::string& otherwise);

// Makes every signal whose default action ends the process (INT, TERM, HUP,
// QUIT, PIPE, ALRM, USR1, XCPU... and the real-time signals) remove the
// temporary files being written (two at most, the recording and a picture)
// before it ends the process as it would.
void remove_on_signals();

}  // namespace outputs
