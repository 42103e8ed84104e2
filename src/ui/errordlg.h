#pragma once
// TErrorDlg: the error display. A small tool window that stays on top, with one read-only line
// holding the last error; an error that arrives shows the window if it is not showing.
#include "core/errordisplay.h"

#include <QWidget>

class QLineEdit;

namespace kz {

class TErrorDlg : public QWidget, public IErrorDisplay {
    Q_OBJECT
public:
    explicit TErrorDlg(QWidget* parent = nullptr);
    // Any thread: the text is shown on the main thread.
    void showError(const QString& text) override;
    QString text() const;

private:
    QLineEdit* m_edit;
};

} // namespace kz
