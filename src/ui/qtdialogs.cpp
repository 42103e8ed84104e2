#include "ui/qtdialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace kz {
namespace {

QMessageBox::Icon toQt(DialogIcon icon) {
    switch (icon) {
    case DialogIcon::Information:
        return QMessageBox::Information;
    case DialogIcon::Warning:
        return QMessageBox::Warning;
    case DialogIcon::Error:
        return QMessageBox::Critical;
    case DialogIcon::Question:
        return QMessageBox::Question;
    case DialogIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        out << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(u' '));
    }
    return out.join(QStringLiteral(";;"));
}

TQtDialogs::TQtDialogs(std::function<QString()> title) : m_title(std::move(title)) {}

void TQtDialogs::showMessage(const QString& text) {
    QMessageBox::information(m_parent, m_title ? m_title() : QString(), text);
}

void TQtDialogs::showMessageBox(const QString& text, const QString& caption, DialogIcon icon) {
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, m_parent);
    box.exec();
}

bool TQtDialogs::askYesNo(const QString& text, const QString& caption, DialogIcon icon) {
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    return box.exec() == QMessageBox::Yes;
}

DialogAnswer TQtDialogs::askYesNoCancel(const QString& text, const QString& caption, DialogIcon icon) {
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    m_parent);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return DialogAnswer::Yes;
    case QMessageBox::No:
        return DialogAnswer::No;
    default:
        return DialogAnswer::Cancel;
    }
}

std::optional<QString> TQtDialogs::inputText(const QString& caption, const QString& prompt,
                                             const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> TQtDialogs::chooseFile(const QString& caption, const QString& folder,
                                              const QString& filter, bool forSaving) {
    const QString qtFilter = QtFileFilter(filter);
    const QString path = forSaving ? QFileDialog::getSaveFileName(m_parent, caption, folder, qtFilter)
                                   : QFileDialog::getOpenFileName(m_parent, caption, folder, qtFilter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QStringList> TQtDialogs::chooseFiles(const QString& caption, const QString& folder,
                                                   const QString& filter) {
    const QStringList paths = QFileDialog::getOpenFileNames(m_parent, caption, folder, QtFileFilter(filter));
    if (paths.isEmpty()) return std::nullopt;
    return paths;
}

std::optional<QString> TQtDialogs::chooseFolder(const QString& caption, const QString& initial) {
    const QString path = QFileDialog::getExistingDirectory(m_parent, caption, initial);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

} // namespace kz
