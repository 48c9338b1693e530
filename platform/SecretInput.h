#pragma once

#include <QString>

namespace platform {

// A password typed on the terminal without being shown: the prompt goes to the error output, the
// line is read from the terminal with its echo off (and the echo restored, also when the read
// fails). False when there is no terminal to read from.
bool readSecretFromTerminal(const QString& prompt, QString* secret);

// A password a script hands over through an open file descriptor (a pipe, say): its first line,
// without the line end. False when nothing can be read from it.
bool readSecretFromDescriptor(int fd, QString* secret);

} // namespace platform
