#pragma once

#include <QDateTime>
#include <QString>

namespace testsupport {

// The time of a change line or a month close as the database wrote it: "yyyy-MM-dd HH:mm:ss" in the
// PC's time zone on a file, with the server's zone offset after it on a server ("+08", "-03:30").
// Invalid for any other text.
QDateTime changeTime(const QString& text);

// The time zone of the server's sessions to the test database at dbPath from the next connection on,
// as a workshop's server is set to its own zone. Nothing for a file's path.
void setServerTimeZone(const QString& dbPath, const QString& zone);

} // namespace testsupport
