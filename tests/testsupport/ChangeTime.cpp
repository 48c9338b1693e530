/*
 * Parses the time text of a change line or month close into a QDateTime, and sets a server test
 * database's session time zone through an admin ALTER DATABASE. A text without a zone gives a
 * local time, a text with one gives a fixed offset, and anything else gives an invalid value.
 */
#include "testsupport/ChangeTime.h"

#include "testsupport/TestProgramDir.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace testsupport {

QDateTime changeTime(const QString& text)
{
    // Group 1 is the date and time, group 2 an optional sign, group 3 the hours and group 4
    // optional minutes; the whole text must match, so trailing text gives an invalid result.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(?:([+-])(\d\d)(?::(\d\d))?)?$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    const QDateTime local = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (match.captured(2).isEmpty())
        return local;
    // Example: "-03:30" gives (3*3600 + 30*60) * -1 = -12600 seconds; "+08" leaves group 4 empty,
    // whose toInt() is 0, giving 28800.
    const int seconds = (match.captured(3).toInt() * 3600 + match.captured(4).toInt() * 60) *
                        (match.captured(2) == QLatin1String("-") ? -1 : 1);
    return QDateTime(local.date(), local.time(), QTimeZone(seconds));
}

void setServerTimeZone(const QString& dbPath, const QString& zone)
{
    // A server's dbPath is postgresql:///<name>?host=...
    if (!dbPath.startsWith(QLatin1String("postgresql:")))
        return;
    const QString name = dbPath.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
    execSql(serverAdminUri(), QStringLiteral("ALTER DATABASE \"%1\" SET TimeZone = '%2'").arg(name, zone));
}

} // namespace testsupport
