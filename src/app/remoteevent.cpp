/*
 * Formats the lines sent to `notify` listeners: EventValue decides whether a value may stand bare
 * or must be quoted and escaped, and EventLine appends each field to the event name as "
 * key=value" in list order.
 */
#include "app/remoteevent.h"

namespace kz {

QString EventValue(const QString& value) {
    // An empty value is never bare, so it comes out as a pair of double quotes. A value such as My
    // Song holds a space, so it is quoted.
    const bool bare = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
        return c.unicode() <= u' ' || c == u'"' || c == u'\\' || c == u'=' || c.unicode() == 0x7F;
    });
    if (bare) return value;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'"':
            quoted += QStringLiteral("\\\"");
            break;
        case u'\\':
            quoted += QStringLiteral("\\\\");
            break;
        case u'\n':
            quoted += QStringLiteral("\\n");
            break;
        case u'\r':
            quoted += QStringLiteral("\\r");
            break;
        case u'\t':
            quoted += QStringLiteral("\\t");
            break;
        default:
            // Other control characters would only garble a terminal.
            quoted += c.unicode() < u' ' || c.unicode() == 0x7F ? QChar(u' ') : c;
        }
    }
    return quoted + u'"';
}

QString EventLine(const QString& event, const TEventFields& fields) {
    QString line = event;
    for (const auto& [key, value] : fields)
        line += u' ' + key + u'=' + EventValue(value);
    return line;
}

} // namespace kz
