/*
 * Repeats one positional read or write until the whole range is moved, with one loop serving both
 * pread and pwrite.
 */
#include "mfilebytes.h"

#include <cerrno>
#include <unistd.h>

namespace {
template <typename Char, typename Call>
bool transferAll(Call call, int fd, Char *buffer, qint64 size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = call(fd, buffer, static_cast<size_t>(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed call keeps its own errno; a call that moved no byte sets EIO, so the caller
        // still has a reason.
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the file ended, or the disk took no byte
            return false;
        }
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}
} // namespace

bool PreadAll(int fd, char *buffer, qint64 size, off_t offset)
{
    return transferAll(::pread, fd, buffer, size, offset);
}

bool PwriteAll(int fd, const char *buffer, qint64 size, off_t offset)
{
    return transferAll(::pwrite, fd, buffer, size, offset);
}
