/*
 * Shows error text in a small always-on-top tool window with one read-only line; showError may be
 * called from any thread.
 */
#include "ui/errordlg.h"

#include <QLineEdit>
#include <QThread>
#include <QVBoxLayout>

namespace kz {

TErrorDlg::TErrorDlg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_edit(new QLineEdit(this)) {
    setObjectName(QStringLiteral("ErrorDlg"));
    setWindowTitle(QStringLiteral("エラー"));
    m_edit->setObjectName(QStringLiteral("Edit1"));
    m_edit->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_edit);
    resize(420, 32);
}

void TErrorDlg::showError(const QString& text) {
    // Widgets may only be touched on their own thread, so a call from elsewhere re-posts itself as
    // a queued call and returns at once.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text] { showError(text); }, Qt::QueuedConnection);
        return;
    }
    m_edit->setText(text);
    m_edit->setCursorPosition(0);
    if (!isVisible()) show();
}

QString TErrorDlg::text() const {
    return m_edit->text();
}

} // namespace kz
