// A file that tubeshow-watch writes, --gif's recording or one of --png's
// pictures: written under a temporary name in its target's folder and put in
// its place by rename(2) when it is whole, so that a failure (a full disk, a
// signal) leaves an existing file as it was and no part of a new one.
#pragma once

#include <cstddef>
#include <string>

namespace outputs {

struct FileOut {
    std::string target;
    std::string path;  // the temporary file, "" when there is none
    int fd = -1;
    int error = 0;  // the errno of the first write that failed, or 0

    FileOut() = default;
    FileOut(const FileOut&) = delete;
    FileOut& operator=(const FileOut&) = delete;
    ~FileOut();  // removes the temporary file unless it was put in place
};

// What cannot be done with these files is thrown as std::runtime_error,
// whose what() is "target: cause".

// Opens a temporary file beside `target`, readable as a new file is made
// (0666 less the umask).
void open_beside(FileOut& file, const std::string& target);

// Writes the bytes whole; false, with the error kept, when they cannot be.
// It throws nothing, for a C library's callback, which an exception must not
// cross: the kept error is thrown by put_in_place.
bool write_all(FileOut& file, const void* bytes, std::size_t size);

// Closes the file and renames it to its target; a kept error, or one of
// these, is thrown, and the temporary file is left to the destructor.
void put_in_place(FileOut& file);

// What went wrong with the file: the kept error where there is one, else
// `otherwise`, as "target: cause".
std::string fault_of(const FileOut& file, const std::string& otherwise);

// Makes INT, TERM and HUP remove the temporary files being written (two at
// most, the recording and a picture) before they end the process as they
// would.
void remove_on_signals();

}  // namespace outputs
