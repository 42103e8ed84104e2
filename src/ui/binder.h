#pragma once
// Binds the controls of one model form to the widgets of one window by name: each control drives
// the widget (or menu action) whose objectName is the control's name, and the DJ's edits of that
// widget go back into the control, after which the handler registered under the control's name
// runs. The binder only copies state; what a change means is the handlers' business.
//
// Threads: main thread only, like the model's strings and lists.
#include "settings/controls.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>

class QWidget;

namespace kz {

class TBinder : public QObject {
    Q_OBJECT
public:
    // Binds every control of `form` that has a widget of its name under `root` (windows inside
    // `root`, such as dialogs parented to it, are not searched) and shows the model's state.
    TBinder(TForm& form, QWidget& root, QObject* parent = nullptr);
    ~TBinder() override;

    // The handler that runs after the DJ changed or clicked the control. Every run goes through
    // the error path, so a handler's exception never reaches the event loop.
    void on(const QString& controlName, std::function<void()> handler);

    // The widget or action bound to a control, or nullptr.
    QObject* widgetOf(const QString& controlName) const;
    // Controls of the form without a widget of their name.
    QStringList unbound() const;
    // Shows every control again, and the form's caption as the window title (the form does not
    // announce caption changes).
    void refresh();

protected:
    // A click on a status bar counts as its edit.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bind(TControl& control, QObject* widget);
    void connectEdits(TControl& control, QObject* widget);
    void apply(TControl& control);
    // After an edit by the DJ: show the model's (possibly corrected) state, then run the handler.
    void edited(TControl& control);

    TForm& m_form;
    QPointer<QWidget> m_root;
    std::map<TControl*, QPointer<QObject>> m_widgets;
    std::map<QString, std::function<void()>> m_handlers; // by lower-cased name
    int m_listenerId = 0;
};

} // namespace kz
