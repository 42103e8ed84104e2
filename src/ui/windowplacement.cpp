/*
 * Text forms of the window settings and the choice of where windows open. Every reader splits on
 * commas through `numbers`, which accepts only the exact count of integers within ±32767.
 * ParsePlacement and ParseRect also reject sizes that are not positive. ParseFloatedPages drops
 * each unreadable entry instead of failing the whole text. ChildWindowGeometry and KeptGeometry
 * are plain rectangle arithmetic, with the screen and the platform's behaviour passed in by the
 * caller.
 */
#include "ui/windowplacement.h"

#include <QStringList>
#include <algorithm>

namespace kz::ui {
namespace {

// Any number outside -32767 to 32767 makes the whole text unreadable.
constexpr int kLargest = 32767;

// For example, " 800 , 600" with count 2 gives {800, 600}. "800,600," splits into three parts and
// gives nullopt, and so does any part that is not an integer.
std::optional<QList<int>> numbers(const QString& text, int count) {
    const QStringList parts = text.split(u',');
    if (parts.size() != count) return std::nullopt;
    QList<int> values;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok || value < -kLargest || value > kLargest) return std::nullopt;
        values << value;
    }
    return values;
}

} // namespace

QString PlacementText(const TWindowPlacement& placement) {
    return QStringLiteral("%1,%2%3")
        .arg(placement.size.width())
        .arg(placement.size.height())
        .arg(placement.maximized ? QStringLiteral(",maximized") : QString());
}

std::optional<TWindowPlacement> ParsePlacement(const QString& text) {
    QString sizeText = text.trimmed();
    TWindowPlacement placement;
    if (sizeText.endsWith(QLatin1String(",maximized"))) {
        placement.maximized = true;
        // Removes the 10 characters of ",maximized", leaving "W,H" for the number check.
        sizeText.chop(10);
    }
    const auto values = numbers(sizeText, 2);
    // Zero or negative width or height is rejected as well as unreadable text.
    if (!values || (*values)[0] <= 0 || (*values)[1] <= 0) return std::nullopt;
    placement.size = QSize((*values)[0], (*values)[1]);
    return placement;
}

QString RectText(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

std::optional<QRect> ParseRect(const QString& text) {
    const auto r = numbers(text, 4);
    // Position may be negative (a window left or above the screen origin), but width and height
    // must be positive.
    if (!r || (*r)[2] <= 0 || (*r)[3] <= 0) return std::nullopt;
    return QRect((*r)[0], (*r)[1], (*r)[2], (*r)[3]);
}

QRect ChildWindowGeometry(const std::optional<QRect>& last, const QSize& size, const QRect& owner,
                          const QRect& screen) {
    // A window left on a screen that is gone (or mostly off this one) would open out of reach.
    if (last && (screen.isEmpty() || screen.intersected(*last).width() >= last->width() / 2)) return *last;
    // Example: with screen 0,0 1920x1080, owner centre 1800,500 and size 400x300, the window is
    // centred at 1600..1999. moveRight brings it to 1520..1919.
    QRect placed(QPoint(), size);
    placed.moveCenter(owner.center());
    if (screen.isEmpty()) return placed;
    // Right and bottom are clamped before left and top, so a window larger than the screen ends up
    // aligned to the screen's top left corner.
    placed.moveRight(std::min(placed.right(), screen.right()));
    placed.moveBottom(std::min(placed.bottom(), screen.bottom()));
    placed.moveLeft(std::max(placed.left(), screen.left()));
    placed.moveTop(std::max(placed.top(), screen.top()));
    return placed;
}

QRect KeptGeometry(const QRect& now, const std::optional<QRect>& kept, bool platformPlaces) {
    // Without a kept position on such a platform, `now` is returned as it is.
    if (platformPlaces || !kept) return now;
    return QRect(kept->topLeft(), now.size());
}

QString FloatedPagesText(const std::map<int, QRect>& pages) {
    QStringList entries;
    for (const auto& [tag, r] : pages)
        entries << QStringLiteral("%1:%2").arg(tag).arg(RectText(r));
    return entries.join(u';');
}

std::map<int, QRect> ParseFloatedPages(const QString& text) {
    std::map<int, QRect> pages;
    // Empty parts are skipped, so a trailing or doubled ';' costs nothing.
    for (const QString& entry : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = entry.indexOf(u':');
        bool ok = false;
        // Without a colon, indexOf gives -1 and left(-1) is the whole entry. The tag may then
        // read, but `colon > 0` fails, so the entry is dropped.
        const int tag = entry.left(colon).trimmed().toInt(&ok);
        const auto r = colon > 0 ? ParseRect(entry.mid(colon + 1)) : std::nullopt;
        // A negative tag or an unreadable rectangle drops the entry. A repeated tag keeps the last
        // rectangle.
        if (ok && tag >= 0 && r) pages[tag] = *r;
    }
    return pages;
}

} // namespace kz::ui
