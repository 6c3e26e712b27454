// The stop diagnostic and the error report: rendering, quoting, and how a
// report reaches its descriptor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "diagnostic.hpp"
#include "support.hpp"

using tubeshow::IoError;

namespace {

// What a report hands to its descriptor, read back whole.
std::string reported(const std::function<void(tubeshow::Report&)>& fill)
{
    // A file in memory puts successive writes back to back, so a report longer than the buffer
    // still comes back as one string.
    const int fd = memfd_create("report", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    tubeshow::Report report{fd, 0, {}};
    fill(report);
    // Bytes still in the buffer reach the file here; without this call a short report would read
    // back empty.
    tubeshow::finish(report);
    // Writing left the offset behind the last byte, so it goes back to the start before the
    // reading.
    lseek(fd, 0, SEEK_SET);
    std::string bytes = play::read_to_end(fd);
    close(fd);
    return bytes;
}

std::string rendered(IoError error)
{
    return reported([&](tubeshow::Report& report) { tubeshow::put_rendered(report, error); });
}

// Takes a view, so the text may hold NUL bytes when the caller gives its length.
std::string in_quotes(std::string_view text)
{
    return reported([&](tubeshow::Report& report) { tubeshow::put_quoted(report, text); });
}

}  // namespace

struct Rendering {
    int code;
    const char* expected;
};

TEST(Render, OsErrors)
{
    // The messages are the C library's own wording, so the strings match a library that words them
    // this way. The last code is the smallest int, written as a subtraction because 2147483648
    // does not fit an int and the minus sign applies after the literal.
    const Rendering cases[] = {
        {2, "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
        {13, "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }"},
        {21, "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }"},
        {28, "Os { code: 28, kind: StorageFull, message: \"No space left on device\" }"},
        {5, "Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }"},
        {4, "Os { code: 4, kind: Interrupted, message: \"Interrupted system call\" }"},
        // Numbers without a message of the C library's, in its words.
        {4242, "Os { code: 4242, kind: Uncategorized, message: \"Unknown error 4242\" }"},
        {-1, "Os { code: -1, kind: Uncategorized, message: \"Unknown error -1\" }"},
        {-2147483647 - 1, "Os { code: -2147483648, kind: Uncategorized, message: \"Unknown error -2147483648\" }"},
    };
    for (const Rendering& c : cases) {
        // Names the error number of a failing row, as the loop goes on after a mismatch.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.expected, rendered(IoError{IoError::os, c.code}));
    }
}

// A write that took nothing has no error number, so the text starts with "Error" instead of "Os"
// and shows no code.
TEST(Render, WriteZero)
{
    EXPECT_EQ("Error { kind: WriteZero, message: \"failed to write whole buffer\" }",
              rendered(IoError{IoError::write_zero, 0}));
}

// Asks `kind_name` directly, without rendering a message. The codes are Linux errno values written
// as numbers, such as 98 for EADDRINUSE, so the test depends on that numbering. Two codes may
// share a kind, as 1 and 13 do.
TEST(Render, KindOfEveryNumberInTheTable)
{
    struct Kind {
        int code;
        const char* name;
    };
    // clang-format off
    const Kind kinds[] = {
        {1, "PermissionDenied"},     {13, "PermissionDenied"},     {2, "NotFound"},
        {4, "Interrupted"},          {7, "ArgumentListTooLong"},   {11, "WouldBlock"},
        {12, "OutOfMemory"},         {16, "ResourceBusy"},         {17, "AlreadyExists"},
        {18, "CrossesDevices"},      {20, "NotADirectory"},        {21, "IsADirectory"},
        {22, "InvalidInput"},        {26, "ExecutableFileBusy"},   {27, "FileTooLarge"},
        {28, "StorageFull"},         {29, "NotSeekable"},          {30, "ReadOnlyFilesystem"},
        {31, "TooManyLinks"},        {32, "BrokenPipe"},           {35, "Deadlock"},
        {36, "InvalidFilename"},     {38, "Unsupported"},          {39, "DirectoryNotEmpty"},
        {40, "FilesystemLoop"},      {98, "AddrInUse"},            {99, "AddrNotAvailable"},
        {100, "NetworkDown"},        {101, "NetworkUnreachable"},  {103, "ConnectionAborted"},
        {104, "ConnectionReset"},    {107, "NotConnected"},        {110, "TimedOut"},
        {111, "ConnectionRefused"},  {113, "HostUnreachable"},     {116, "StaleNetworkFileHandle"},
        {122, "FilesystemQuotaExceeded"},
        // Numbers the table leaves out.
        {3, "Uncategorized"},        {5, "Uncategorized"},         {6, "Uncategorized"},
        {0, "Uncategorized"},        {-1, "Uncategorized"},        {133, "Uncategorized"},
    };
    // clang-format on
    for (const Kind& k : kinds)
        EXPECT_EQ(k.name, tubeshow::kind_name(k.code)) << "error number " << k.code;
}

// No message of the C library holds a double quote or a backslash, so the
// escaping is checked on its own.
TEST(Quote, EscapesQuotesBackslashesAndBytesThatAreNotPrintable)
{
    EXPECT_EQ(R"("No such file or directory")", in_quotes("No such file or directory"));
    // Both sides are raw strings: each inner quote gains a backslash and the single backslash
    // becomes two.
    EXPECT_EQ(R"("say \"hi\" to C:\\dev")", in_quotes(R"(say "hi" to C:\dev)"));
    // The argument is split after \xff because a hex escape takes in every hex digit that follows,
    // and A is one. The newline comes out as \x0a, in the same form as the other bytes, not as \n.
    EXPECT_EQ(R"("/dev/tty\xffA\x1b\x7f\x0a")", in_quotes("/dev/tty\xff"
                                                          "A\x1b\x7f\n"));
    // Space (0x20) and ~ (0x7e) are the two ends of printable ASCII and stay as they are, while
    // their neighbours 0x1f and 0x7f are escaped. The explicit length of 8 keeps the leading NUL,
    // where a plain literal would end.
    EXPECT_EQ(R"("\x00\x01\x1f ~\x7f\x80\xfe")", in_quotes(std::string("\0\x01\x1f ~\x7f\x80\xfe", 8)));
    // An empty text still yields its pair of quotes.
    EXPECT_EQ(R"("")", in_quotes(""));
}

// A report reaches its descriptor in one write while it fits the buffer, and
// in pieces of a full buffer each when it does not.
TEST(Report, WritesWholeBuffers)
{
    const std::size_t buffer = sizeof(tubeshow::Report::pending);
    // The lengths lie on both sides of a full buffer and exactly on it, where a wrong comparison
    // would show as a missing or an extra write.
    for (const std::size_t length : {std::size_t{1}, buffer - 1, buffer, buffer + 1, 3 * buffer + 17}) {
        SCOPED_TRACE(length);
        // A new device for each length keeps the records of one round out of the next.
        test::Records device;
        tubeshow::Report report{device.device(), 0, {}};
        const std::string text(length, 'x');
        // In uneven pieces, so that the buffer fills in the middle of one.
        for (std::size_t at = 0; at < length; at += 7)
            tubeshow::put(report, std::string_view(text).substr(at, 7));
        tubeshow::finish(report);
        const std::vector<std::string> records = device.received();
        // The length divided by the buffer size, rounded up: exactly `buffer` bytes make 1 record
        // and `buffer + 1` make 2.
        ASSERT_EQ((length + buffer - 1) / buffer, records.size());
        std::string joined;
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The last record may be shorter, as it holds what was left for `finish`; those before
            // it must be full.
            if (i + 1 < records.size()) {
                EXPECT_EQ(buffer, records[i].size()) << "record " << i;
            }
            joined += records[i];
        }
        EXPECT_EQ(text, joined);
    }
}

// An empty record would count as a write here, so the list itself has to be empty.
TEST(Report, NothingPendingMakesNoWrite)
{
    test::Records device;
    tubeshow::Report report{device.device(), 0, {}};
    tubeshow::finish(report);
    EXPECT_EQ(std::vector<std::string>{}, device.received());
}
