#include "writer.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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
        stop(device, "writing to the device failed", render(*error), where);
}

void pause(Duration duration, std::source_location where)
{
    if (duration.seconds == 0 && duration.nanoseconds == 0)
        return;
    timespec left{static_cast<std::time_t>(duration.seconds), static_cast<long>(duration.nanoseconds)};
    // nanosleep writes the time still to sleep into `left` when a signal cuts it short.
    while (::nanosleep(&left, &left) != 0) {
        if (errno != EINTR)
            stop(no_device, "sleeping failed", render(IoError{IoError::os, errno}), where);
    }
}

void stop(int device, std::string_view lead_in, std::string_view value, std::source_location where)
{
    std::string diagnostic = "tubeshow: thread 'main' stopped at ";
    diagnostic += where.file_name();
    diagnostic += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ":\n";
    diagnostic += lead_in;
    diagnostic += ": ";
    diagnostic += value;
    diagnostic += '\n';
    // Nothing is left to tell the user when standard error itself fails.
    (void)write_all(STDERR_FILENO, diagnostic);
    if (device != no_device)
        (void)::close(device);
    std::exit(101);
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

std::string render(IoError error)
{
    if (error.kind == IoError::write_zero)
        return "Error { kind: WriteZero, message: " + quote("failed to write whole buffer") + " }";
    // The program never calls setlocale, so these are the C locale's messages.
    std::array<char, 256> buffer{};
    const char* message = message_of(::strerror_r(error.code, buffer.data(), buffer.size()), buffer.data());
    std::string text = "Os { code: " + std::to_string(error.code);
    text += ", kind: ";
    text += kind_name(error.code);
    text += ", message: " + quote(message) + " }";
    return text;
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

std::string quote(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte > 0x7e) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            quoted += hex;
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace tubeshow
