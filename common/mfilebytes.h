#pragma once

#include <QtGlobal>

#include <sys/types.h>

// Whole byte ranges of an open file: pread or pwrite until all of size bytes are done,
// again after an interruption. False when the call fails or moves no byte (the file ended,
// or a full disk took none; errno is then EIO).
bool PreadAll(int fd, char *buffer, qint64 size, off_t offset);
bool PwriteAll(int fd, const char *buffer, qint64 size, off_t offset);
