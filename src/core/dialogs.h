#pragma once
// Message boxes and simple dialogs, behind one interface: the window installs the Qt one, the
// headless runner prints and answers from the command line, tests script the answers.
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QTextStream;

namespace kz {

enum class DialogIcon { None, Information, Warning, Error, Question };
enum class DialogAnswer { Yes, No, Cancel };

class IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual void showMessage(const QString& text) = 0;
    virtual bool askYesNo(const QString& text, const QString& caption, DialogIcon icon) = 0;
    virtual DialogAnswer askYesNoCancel(const QString& text, const QString& caption, DialogIcon icon) = 0;
    virtual std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                             const QString& initial) = 0;
    virtual std::optional<QString> chooseFile(const QString& caption, const QString& folder,
                                              const QString& filter, bool forSaving) = 0;
    virtual std::optional<QString> chooseFolder(const QString& caption, const QString& initial) = 0;
    // A message box with a caption and icon of its own; by default the plain message.
    virtual void showMessageBox(const QString& text, const QString& caption, DialogIcon icon) {
        (void)caption;
        (void)icon;
        showMessage(text);
    }
    // A message that needs no answer (a save done): where the window shows its messages, without
    // a box to click; by default the plain message.
    virtual void showNotice(const QString& text) { showMessage(text); }
    // Several files to open at once; by default the one-file chooser.
    virtual std::optional<QStringList> chooseFiles(const QString& caption, const QString& folder,
                                                   const QString& filter) {
        if (const auto file = chooseFile(caption, folder, filter, false)) return QStringList{*file};
        return std::nullopt;
    }

    // From beginRemoteCommand() to endRemoteCommand() a remote command runs, and nothing may wait
    // for the DJ: boxes show without waiting, questions get remoteAnswer(), choices are declined,
    // and what they said becomes part of the command's reply.
    // A handler may run an event loop in which another command runs: they nest.
    void beginRemoteCommand() { m_remoteSaid.emplace_back(); }
    QStringList endRemoteCommand() {
        if (m_remoteSaid.empty()) return {};
        QStringList said = std::move(m_remoteSaid.back());
        m_remoteSaid.pop_back();
        return said;
    }
    // The answer a question gets during a remote command (--answer; yes unless told otherwise).
    void setRemoteAnswer(DialogAnswer answer) { m_remoteAnswer = answer; }

protected:
    bool remoteCommandRunning() const { return !m_remoteSaid.empty(); }
    DialogAnswer remoteAnswer() const { return m_remoteAnswer; }
    void tellRemote(const QString& text) {
        if (!m_remoteSaid.empty()) m_remoteSaid.back().append(text);
    }

private:
    std::vector<QStringList> m_remoteSaid;
    DialogAnswer m_remoteAnswer = DialogAnswer::Yes;
};

// Without a window: every box is printed as one line, questions get the configured answer,
// text inputs and file choices are declined.
class THeadlessDialogs final : public IDialogs {
public:
    THeadlessDialogs(QTextStream& out, DialogAnswer answer) : m_out(out), m_answer(answer) {}
    void showMessage(const QString& text) override;
    bool askYesNo(const QString& text, const QString& caption, DialogIcon icon) override;
    DialogAnswer askYesNoCancel(const QString& text, const QString& caption, DialogIcon icon) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    std::optional<QString> chooseFile(const QString& caption, const QString& folder, const QString& filter,
                                      bool forSaving) override;
    std::optional<QString> chooseFolder(const QString& caption, const QString& initial) override;

private:
    QTextStream& m_out;
    DialogAnswer m_answer;
};

// For tests: answers come from a script in order (Yes when the script is used up), and every box
// shown is recorded.
class TScriptedDialogs final : public IDialogs {
public:
    struct Shown {
        enum Kind { Message, YesNo, YesNoCancel, Input, File, Folder } kind;
        QString text; // a file box: its filter
        QString caption;
    };

    void answer(DialogAnswer a) { m_answers.push_back(a); }
    void answerText(std::optional<QString> text) { m_texts.push_back(std::move(text)); }
    const std::vector<Shown>& shown() const { return m_shown; }
    QStringList messages() const; // texts of the plain messages, in order
    void clear() { m_shown.clear(); }

    void showMessage(const QString& text) override;
    void showMessageBox(const QString& text, const QString& caption, DialogIcon) override {
        m_shown.push_back({Shown::Message, text, caption});
    }
    bool askYesNo(const QString& text, const QString& caption, DialogIcon icon) override;
    DialogAnswer askYesNoCancel(const QString& text, const QString& caption, DialogIcon icon) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    std::optional<QString> chooseFile(const QString& caption, const QString& folder, const QString& filter,
                                      bool forSaving) override;
    std::optional<QString> chooseFolder(const QString& caption, const QString& initial) override;

private:
    DialogAnswer next();
    std::optional<QString> nextText();
    std::deque<DialogAnswer> m_answers;
    std::deque<std::optional<QString>> m_texts;
    std::vector<Shown> m_shown;
};

} // namespace kz
