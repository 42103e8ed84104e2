/*
 * Implements the two windowless dialog back ends. The headless one prints each box as a line on
 * its stream, answers every question with the answer fixed at construction, declines text and file
 * inputs, and passes message and question texts to tellRemote, which keeps them only while a
 * remote command runs. The scripted one records every box in m_shown and takes its answers from
 * two queues in the order the calls arrive.
 */
#include "core/dialogs.h"

#include <QTextStream>

namespace kz {

// ---- headless ----

void THeadlessDialogs::showMessage(const QString& text) {
    // Qt::endl also flushes the stream, so each line appears as soon as the box is shown.
    m_out << "message: " << text << Qt::endl;
    tellRemote(text);
}

bool THeadlessDialogs::askYesNo(const QString& text, const QString& caption, DialogIcon) {
    // Any configured answer other than Yes, Cancel included, counts as no here.
    const bool yes = m_answer == DialogAnswer::Yes;
    m_out << "question: [" << caption << "] " << text << " -> " << (yes ? "yes" : "no") << Qt::endl;
    tellRemote(
        QStringLiteral("%1 (answered %2)").arg(text, yes ? QStringLiteral("yes") : QStringLiteral("no")));
    return yes;
}

// The printed line and the remote text name only yes or no, while the returned value is m_answer
// as configured, so Cancel can reach the caller.
DialogAnswer THeadlessDialogs::askYesNoCancel(const QString& text, const QString& caption, DialogIcon) {
    m_out << "question: [" << caption << "] " << text << " -> "
          << (m_answer == DialogAnswer::Yes ? "yes" : "no") << Qt::endl;
    tellRemote(QStringLiteral("%1 (answered %2)")
                   .arg(text, m_answer == DialogAnswer::Yes ? QStringLiteral("yes") : QStringLiteral("no")));
    return m_answer;
}

// The caller gets nullopt, and nothing is passed to tellRemote for a declined input.
std::optional<QString> THeadlessDialogs::inputText(const QString& caption, const QString& prompt,
                                                   const QString&) {
    m_out << "input declined: [" << caption << "] " << prompt << Qt::endl;
    return std::nullopt;
}

std::optional<QString> THeadlessDialogs::chooseFile(const QString& caption, const QString&, const QString&,
                                                    bool) {
    m_out << "file choice declined: " << caption << Qt::endl;
    return std::nullopt;
}

std::optional<QString> THeadlessDialogs::chooseFolder(const QString& caption, const QString&) {
    m_out << "folder choice declined: " << caption << Qt::endl;
    return std::nullopt;
}

// ---- scripted ----

DialogAnswer TScriptedDialogs::next() {
    // A used-up script answers Yes: with only No queued, the first question gets No and every
    // later one Yes.
    if (m_answers.empty()) return DialogAnswer::Yes;
    const DialogAnswer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

std::optional<QString> TScriptedDialogs::nextText() {
    // Starts empty, so a used-up text script declines with nullopt rather than answering.
    std::optional<QString> text;
    if (!m_texts.empty()) {
        // Swapping moves the queued value out without copying the string; the emptied front is
        // then popped.
        text.swap(m_texts.front());
        m_texts.pop_front();
    }
    return text;
}

// showMessageBox records its boxes as Message too, so their texts appear here along with plain
// messages.
QStringList TScriptedDialogs::messages() const {
    QStringList out;
    for (const auto& s : m_shown)
        if (s.kind == Shown::Message) out << s.text;
    return out;
}

void TScriptedDialogs::showMessage(const QString& text) {
    m_shown.push_back({Shown::Message, text, {}});
}

bool TScriptedDialogs::askYesNo(const QString& text, const QString& caption, DialogIcon) {
    m_shown.push_back({Shown::YesNo, text, caption});
    // Both question kinds draw from the same answer queue; a queued Cancel or No makes askYesNo
    // return false.
    return next() == DialogAnswer::Yes;
}

DialogAnswer TScriptedDialogs::askYesNoCancel(const QString& text, const QString& caption, DialogIcon) {
    m_shown.push_back({Shown::YesNoCancel, text, caption});
    return next();
}

std::optional<QString> TScriptedDialogs::inputText(const QString& caption, const QString& prompt,
                                                   const QString&) {
    m_shown.push_back({Shown::Input, prompt, caption});
    return nextText();
}

std::optional<QString> TScriptedDialogs::chooseFile(const QString& caption, const QString&,
                                                    const QString& filter, bool) {
    // The filter is stored in the text field; the folder and the saving flag are not recorded.
    m_shown.push_back({Shown::File, filter, caption});
    return nextText();
}

std::optional<QString> TScriptedDialogs::chooseFolder(const QString& caption, const QString&) {
    m_shown.push_back({Shown::Folder, {}, caption});
    return nextText();
}

} // namespace kz
