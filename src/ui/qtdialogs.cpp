/*
 * Carries out the program's dialog calls with Qt boxes, with a separate path for when a remote
 * command is running. In that case messages are passed to tellRemote and shown in a non-modal box
 * that nobody waits on, and yes/no questions take remoteAnswer instead of asking. Text input and
 * file or folder choices are declined, with a reply saying why. Otherwise each call runs the
 * matching modal Qt dialog over m_parent and maps its result, and a cancelled input, file or
 * folder dialog gives an empty optional. QtFileFilter turns description|patterns pairs into Qt's
 * filter string.
 */
#include "ui/qtdialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace kz {
namespace {

// DialogIcon::None, and any value not listed, gives a box with no icon.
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

// For example, "Text files|*.txt;*.log|All|*.*" becomes "Text files (*.txt *.log);;All (*)".
QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // The loop takes parts in pairs; a last description without a patterns part is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        // A description that already shows its patterns is not given them twice.
        const QString description = parts[i].trimmed();
        // A description such as "Images (*.png)" is kept as it is.
        out << (description.endsWith(u')') ? description
                                           : QStringLiteral("%1 (%2)").arg(description, patterns.join(u' ')));
    }
    return out.join(QStringLiteral(";;"));
}

TQtDialogs::TQtDialogs(std::function<QString()> title) : m_title(std::move(title)) {}

// During a remote command: the DJ still sees the box, but nothing waits for its OK.
bool TQtDialogs::showForRemote(const QString& text, const QString& caption, DialogIcon icon) {
    if (!remoteCommandRunning()) return false;
    tellRemote(text);
    auto* box = new QMessageBox(toQt(icon), caption, text, QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // show returns at once, and WA_DeleteOnClose frees the box when the DJ closes it.
    box->show();
    return true;
}

// During a remote command a question takes the remote answer, and the reply says which.
std::optional<DialogAnswer> TQtDialogs::answerForRemote(const QString& text) {
    if (!remoteCommandRunning()) return std::nullopt;
    // The question is answered without showing a box, and the remote's reply records the answer.
    const DialogAnswer answer = remoteAnswer();
    tellRemote(QStringLiteral("%1 (answered %2)")
                   .arg(text, answer == DialogAnswer::Yes ? QStringLiteral("yes") : QStringLiteral("no")));
    return answer;
}

bool TQtDialogs::declineForRemote(const QString& caption) {
    if (!remoteCommandRunning()) return false;
    tellRemote(QStringLiteral("%1: declined, it needs the window").arg(caption));
    return true;
}

void TQtDialogs::showMessage(const QString& text) {
    // Without a title function, the box gets an empty title.
    const QString title = m_title ? m_title() : QString();
    if (showForRemote(text, title, DialogIcon::Information)) return;
    QMessageBox::information(m_parent, title, text);
}

void TQtDialogs::showNotice(const QString& text) {
    // Without a notice sink, a notice is shown as an ordinary message, which takes the remote path
    // too.
    if (!m_noticeSink) {
        showMessage(text);
        return;
    }
    tellRemote(text);
    m_noticeSink(text);
}

void TQtDialogs::showMessageBox(const QString& text, const QString& caption, DialogIcon icon) {
    if (showForRemote(text, caption, icon)) return;
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, m_parent);
    box.exec();
}

bool TQtDialogs::askYesNo(const QString& text, const QString& caption, DialogIcon icon) {
    if (const auto answer = answerForRemote(text)) return *answer == DialogAnswer::Yes;
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    return box.exec() == QMessageBox::Yes;
}

DialogAnswer TQtDialogs::askYesNoCancel(const QString& text, const QString& caption, DialogIcon icon) {
    if (const auto answer = answerForRemote(text)) return *answer;
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    m_parent);
    // Escape or closing the box ends up in the default branch and counts as Cancel.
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
    if (declineForRemote(caption)) return std::nullopt;
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Normal, initial, &ok);
    // ok is false only when the dialog was cancelled; an accepted empty text is still returned.
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> TQtDialogs::chooseFile(const QString& caption, const QString& folder,
                                              const QString& filter, bool forSaving) {
    if (declineForRemote(caption)) return std::nullopt;
    const QString qtFilter = QtFileFilter(filter);
    const QString path = forSaving ? QFileDialog::getSaveFileName(m_parent, caption, folder, qtFilter)
                                   : QFileDialog::getOpenFileName(m_parent, caption, folder, qtFilter);
    // An empty path means the DJ cancelled the file dialog.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QStringList> TQtDialogs::chooseFiles(const QString& caption, const QString& folder,
                                                   const QString& filter) {
    if (declineForRemote(caption)) return std::nullopt;
    const QStringList paths = QFileDialog::getOpenFileNames(m_parent, caption, folder, QtFileFilter(filter));
    // An empty list likewise means the dialog was cancelled.
    if (paths.isEmpty()) return std::nullopt;
    return paths;
}

std::optional<QString> TQtDialogs::chooseFolder(const QString& caption, const QString& initial) {
    if (declineForRemote(caption)) return std::nullopt;
    // As with files, an empty result means the folder dialog was cancelled.
    const QString path = QFileDialog::getExistingDirectory(m_parent, caption, initial);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

} // namespace kz
