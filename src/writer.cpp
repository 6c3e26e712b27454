#include "writer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace tubeshow {

std::optional<IoError> write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            return IoError{IoError::write_zero, 0};
        } else if (errno != EINTR) {
            return IoError{IoError::os, errno};
        }
    }
    return std::nullopt;
}

void emit(int device, std::string_view text, std::source_location where)
{
    if (const auto error = write_all(device, text))
        stop(device, "writing to the device failed", *error, where);
}

void pause(Duration duration, std::source_location where)
{
    if (duration.seconds == 0 && duration.nanoseconds == 0)
        return;
    timespec left{static_cast<std::time_t>(duration.seconds), static_cast<long>(duration.nanoseconds)};
    // nanosleep writes the time still to sleep into `left` when a signal cuts it short.
    while (::nanosleep(&left, &left) != 0) {
        if (errno != EINTR)
            stop(no_device, "sleeping failed", IoError{IoError::os, errno}, where);
    }
}

namespace {

void put_decimal(Report& report, long value)
{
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
    report.size = 0;
}

std::string_view kind_name(int code)
{
    switch (code) {
    case EPERM:
    case EACCES: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EINTR: return "Interrupted";
    case E2BIG: return "ArgumentListTooLong";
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

// strerror_r comes in two flavours: XSI returns a status and fills the buffer,
// GNU returns the message (which may or may not be the buffer).
[[maybe_unused]] const char* message_of(int status, const char* buffer)
{
    return status == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* message_of(const char* message, const char* /*buffer*/)
{
    return message;
}

}  // namespace

void put_rendered(Report& report, IoError error)
{
    if (error.kind == IoError::write_zero) {
        put(report, "Error { kind: WriteZero, message: ");
        put_quoted(report, "failed to write whole buffer");
        put(report, " }");
        return;
    }
    // The program never calls setlocale, so these are the C locale's messages.
    std::array<char, 256> buffer{};
    const char* message = message_of(::strerror_r(error.code, buffer.data(), buffer.size()), buffer.data());
    put(report, "Os { code: ");
    put_decimal(report, error.code);
    put(report, ", kind: ");
    put(report, kind_name(error.code));
    put(report, ", message: ");
    put_quoted(report, message);
    put(report, " }");
}

bool is_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        std::uint32_t least = 0;  // below this, the sequence is overlong
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            code = lead & 0x1fu;
            least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            code = lead & 0x0fu;
            least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            code = lead & 0x07u;
            least = 0x10000;
        } else if (lead >= 0x80) {
            return false;  // a continuation byte without its lead, or never in UTF-8
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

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
        put(report, {text.data(), plain});
        text.remove_prefix(plain);
        if (text.empty())
            break;
        const auto byte = static_cast<unsigned char>(text.front());
        text.remove_prefix(1);
        if (byte == '"' || byte == '\\') {
            const char escaped[] = {'\\', static_cast<char>(byte)};
            put(report, {escaped, sizeof escaped});
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            const char escaped[] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
            put(report, {escaped, sizeof escaped});
        }
    }
    put(report, "\"");
}

}  // namespace tubeshow
