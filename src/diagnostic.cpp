/*
 * Builds error messages in a Report on the stack and writes them to its descriptor. All text
 * passes through put, which fills the buffer and has finish write it out when more is to come; the
 * decimal, quoted and rendered forms are layers over put. The two stop functions share their
 * beginning and end and differ in what they add between. Code that fills a Report of its own must
 * call finish last, or the remaining bytes are never written.
 */
#include "diagnostic.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tubeshow {

namespace {

void put_decimal(Report& report, long value)
{
    // Room for the longest 64-bit value, -9223372036854775808, which takes 20 characters. to_chars
    // adds no terminating zero, so the length comes from `end`.
    char digits[20];
    char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    put(report, {digits, static_cast<std::size_t>(end - digits)});
}

// The first line of the stop diagnostic and the lead-in of the second.
Report begin_stop(std::string_view lead_in, std::source_location where)
{
    Report report{STDERR_FILENO, 0, {}};
    put(report, "tubeshow: thread 'main' stopped at ");
    put(report, where.file_name());
    put(report, ":");
    put_decimal(report, where.line());
    put(report, ":");
    put_decimal(report, where.column());
    put(report, ":\n");
    put(report, lead_in);
    put(report, ": ");
    return report;
}

[[noreturn]] void end_stop(int device, Report& report)
{
    put(report, "\n");
    // Has to come before the exit: std::exit does not destroy local objects and knows nothing of
    // the bytes pending in the Report.
    finish(report);
    if (device != no_device)
        (void)::close(device);
    std::exit(101);
}

}  // namespace

void stop(int device, std::string_view lead_in, IoError error, std::source_location where)
{
    Report report = begin_stop(lead_in, where);
    put_rendered(report, error);
    end_stop(device, report);
}

void stop_quoted(int device, std::string_view lead_in, std::string_view word, std::source_location where)
{
    Report report = begin_stop(lead_in, where);
    put_quoted(report, word);
    end_stop(device, report);
}

void put(Report& report, std::string_view text)
{
    // With 500 bytes pending, a text of 20 is split: 12 fill the buffer, the next turn writes all
    // 512 out, and the other 8 start the buffer anew. A buffer filled exactly stays pending until
    // more text or finish comes.
    while (!text.empty()) {
        if (report.size == report.pending.size())
            finish(report);
        const std::size_t n = std::min(text.size(), report.pending.size() - report.size);
        std::memcpy(report.pending.data() + report.size, text.data(), n);
        report.size += n;
        text.remove_prefix(n);
    }
}

void finish(Report& report)
{
    (void)write_all(report.fd, {report.pending.data(), report.size});
    // Reset even after a failed write. If the size stayed at 512, put would find no room, copy 0
    // bytes a turn and loop forever.
    report.size = 0;
}

// The views point at string literals, so they stay valid however long the caller keeps them.
std::string_view kind_name(int code)
{
    switch (code) {
    case EPERM:
    case EACCES: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EINTR: return "Interrupted";
    case E2BIG: return "ArgumentListTooLong";
    // On Linux EWOULDBLOCK is the same number, so a case of its own would be a duplicate and not
    // compile.
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case EBUSY: return "ResourceBusy";
    case EEXIST: return "AlreadyExists";
    case EXDEV: return "CrossesDevices";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case EINVAL: return "InvalidInput";
    case ETXTBSY: return "ExecutableFileBusy";
    case EFBIG: return "FileTooLarge";
    case ENOSPC: return "StorageFull";
    case ESPIPE: return "NotSeekable";
    case EROFS: return "ReadOnlyFilesystem";
    case EMLINK: return "TooManyLinks";
    case EPIPE: return "BrokenPipe";
    case EDEADLK: return "Deadlock";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOSYS: return "Unsupported";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case ELOOP: return "FilesystemLoop";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENETDOWN: return "NetworkDown";
    case ENETUNREACH: return "NetworkUnreachable";
    case ECONNABORTED: return "ConnectionAborted";
    case ECONNRESET: return "ConnectionReset";
    case ENOTCONN: return "NotConnected";
    case ETIMEDOUT: return "TimedOut";
    case ECONNREFUSED: return "ConnectionRefused";
    case EHOSTUNREACH: return "HostUnreachable";
    case ESTALE: return "StaleNetworkFileHandle";
    case EDQUOT: return "FilesystemQuotaExceeded";
    default: return "Uncategorized";
    }
}

namespace {

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))

// glibc's message for an error number, from its own table: strerror_r goes
// through the message catalogues, which take memory from the heap from glibc
// 2.41 on. A number without a message gets glibc's words for it.
void put_message(Report& report, int code)
{
    // Null means that the number has no message; the text is then put together below, as in
    // "Unknown error 9999".
    if (const char* message = ::strerrordesc_np(code)) {
        put_quoted(report, message);
        return;
    }
    constexpr std::string_view unknown = "Unknown error ";
    // The 11 covers "-2147483648", the longest int.
    char text[unknown.size() + 11];  // and an int in decimal, sign included
    std::memcpy(text, unknown.data(), unknown.size());
    char* const end = std::to_chars(text + unknown.size(), text + sizeof text, code).ptr;
    put_quoted(report, {text, static_cast<std::size_t>(end - text)});
}

#else

// strerror_r comes in two flavours: XSI returns a status and fills the buffer,
// GNU returns the message (which may or may not be the buffer).
[[maybe_unused]] const char* message_of(int status, const char* buffer)
{
    return status == 0 ? buffer : "Unknown error";
}
// Overload resolution picks the right message_of from what strerror_r returns, an int or a
// pointer. Only one of the two is used on a given system, hence maybe_unused on both.
[[maybe_unused]] const char* message_of(const char* message, const char* /*buffer*/)
{
    return message;
}

void put_message(Report& report, int code)
{
    // Must outlive the put_quoted call, since the message may lie in it; put copies the bytes into
    // the Report before this function returns.
    std::array<char, 256> buffer{};
    put_quoted(report, message_of(::strerror_r(code, buffer.data(), buffer.size()), buffer.data()));
}

#endif

}  // namespace

void put_rendered(Report& report, IoError error)
{
    // This kind is not an operating-system error, so `code` is not looked at.
    if (error.kind == IoError::write_zero) {
        put(report, "Error { kind: WriteZero, message: ");
        put_quoted(report, "failed to write whole buffer");
        put(report, " }");
        return;
    }
    put(report, "Os { code: ");
    put_decimal(report, error.code);
    put(report, ", kind: ");
    put(report, kind_name(error.code));
    // The program never calls setlocale: the C locale's messages.
    put(report, ", message: ");
    put_message(report, error.code);
    put(report, " }");
}

// Alternates between a run of plain bytes and one escaped byte until the text is used up. For a"b
// it adds a, then \" and then b, all between the outer quotes. The two bytes of a UTF-8 é come out
// as \xc3\xa9.
void put_quoted(Report& report, std::string_view text)
{
    put(report, "\"");
    while (!text.empty()) {
        // A run of bytes that stand for themselves goes in whole.
        std::size_t plain = 0;
        for (; plain < text.size(); ++plain) {
            const auto byte = static_cast<unsigned char>(text[plain]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte > 0x7e)
                break;
        }
        put(report, {text.data(), plain});  // NOLINT(bugprone-suspicious-stringview-data-usage): its size goes with it
        text.remove_prefix(plain);
        // The text ended with a plain run; front() on an empty view would be undefined.
        if (text.empty())
            break;
        // Unsigned matters for the table lookup below: where char is signed, 0xc3 would be
        // negative and its shifted value would index before the table.
        const auto byte = static_cast<unsigned char>(text.front());
        text.remove_prefix(1);
        if (byte == '"' || byte == '\\') {
            // An array without a terminating zero, so sizeof is exactly the length of the text.
            const char escaped[] = {'\\', static_cast<char>(byte)};
            put(report, {escaped, sizeof escaped});
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            // High half first: 0x1b gives the digits 1 and b.
            const char escaped[] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
            put(report, {escaped, sizeof escaped});
        }
    }
    put(report, "\"");
}

}  // namespace tubeshow
