/*
 * Builds the displayed trip form of a DJ name from the text after its first "#".
 */
#include "broadcast/trip.h"

#include "core/codepage.h"
#include "core/descrypt.h"

namespace kz {

QString TripPreview(const QString& djName) {
    QString text = djName;
    text.replace(QChar(u'\u25C6'), QChar(u'\u25C7')); // a typed "◆" must not pass for a trip
    const qsizetype hash = text.indexOf(u'#');
    if (hash < 0) return text;
    const QString name = text.left(hash);
    const QString key = text.mid(hash + 1);

    // The key is padded with "H." and its second and third characters become the salt: "abc" gives
    // "bc", "a" gives "H.". Any character other than a letter, digit or "_" becomes ".".
    QString salt = (key + QStringLiteral("H.")).mid(1, 2);
    for (QChar& c : salt) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
        if (!ok) c = u'.';
    }
    // Only the key's first eight bytes in the ANSI code page count.
    const QByteArray crypted = DesCrypt(toAnsi(key).left(8), salt.toLatin1());
    const QString trip = QString::fromLatin1(crypted.right(10));
    return name + QChar(u'\u25C6') + trip;
}

} // namespace kz
