#include "core/urlopener.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace kz {

namespace {

// Far below the kernel's limit for one argument (128 KiB), so a launcher always starts.
constexpr qsizetype kMaxUrlLength = 32 * 1024;

bool hasControlCharacters(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line ||
               category == QChar::Separator_Paragraph;
    });
}

// An existing regular file whose real location (links and ".." resolved) is inside the folder.
bool isFileInside(const QString& path, const QString& folder) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(path) || hasControlCharacters(path)) return false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo target(path);
    const QString real = target.canonicalFilePath(); // empty when it does not exist
    if (root.isEmpty() || real.isEmpty() || !target.isFile()) return false;
    return real.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace

bool IsOpenableUrl(const QString& url, const QString& helpFolder) {
    if (url.isEmpty() || url.size() > kMaxUrlLength || hasControlCharacters(url)) return false;
    // A launcher reads a leading '-' as an option; spaces around an address hide what it is.
    if (url.startsWith(u'-') || url.trimmed() != url) return false;

    if (url.startsWith(u'/')) return isFileInside(url, helpFolder);

    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme(); // lower case: QUrl folds it
    if (scheme == u"http" || scheme == u"https") return !parsed.host().isEmpty();
    if (scheme == u"file") {
        // xdg-open reads only file:/// addresses as local files; a query could name another file.
        if (!parsed.host().isEmpty() || parsed.hasQuery()) return false;
        return isFileInside(parsed.toLocalFile(), helpFolder);
    }
    return false;
}

} // namespace kz
