#pragma once
// Message boxes and the simple dialogs with a window: the Qt side of IDialogs.
#include "core/dialogs.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace kz {

// A filter in the "Description|*.a;*.b|Description|*.c" form the program uses, as Qt writes it:
// "Description (*.a *.b);;Description (*.c)". "*.*" means every file, with an extension or not.
QString QtFileFilter(const QString& filter);

class TQtDialogs final : public IDialogs {
public:
    // `title` gives the caption of plain messages (the application's title, which the language
    // file may change).
    explicit TQtDialogs(std::function<QString()> title = {});
    // The window the boxes belong to (centred on it, modal to it).
    void setParentWidget(QWidget* parent) { m_parent = parent; }
    // Where notices go instead of a box (the window's message bar).
    void setNoticeSink(std::function<void(const QString&)> sink) { m_noticeSink = std::move(sink); }

    void showMessage(const QString& text) override;
    void showMessageBox(const QString& text, const QString& caption, DialogIcon icon) override;
    void showNotice(const QString& text) override;
    bool askYesNo(const QString& text, const QString& caption, DialogIcon icon) override;
    DialogAnswer askYesNoCancel(const QString& text, const QString& caption, DialogIcon icon) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    std::optional<QStringList> chooseFiles(const QString& caption, const QString& folder,
                                           const QString& filter) override;
    std::optional<QString> chooseFile(const QString& caption, const QString& folder, const QString& filter,
                                      bool forSaving) override;
    std::optional<QString> chooseFolder(const QString& caption, const QString& initial) override;

private:
    bool showForRemote(const QString& text, const QString& caption, DialogIcon icon);
    std::optional<DialogAnswer> answerForRemote(const QString& text);
    bool declineForRemote(const QString& caption);

    std::function<QString()> m_title;
    QPointer<QWidget> m_parent;
    std::function<void(const QString&)> m_noticeSink;
};

} // namespace kz
