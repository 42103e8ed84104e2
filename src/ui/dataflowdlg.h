#pragma once
// TDataflowdlg: a picture of how sound flows through the program, from the inputs to the server.
#include <QDialog>
#include <QStringList>

namespace kz {

class TMessages;

// TDataflowdlg: the data-flow diagram (menu N1) (names table in docs/ARCHITECTURE.md)
class TDataflowdlg : public QDialog {
    Q_OBJECT
public:
    // `messages`: the texts of the chosen language (MSG_DATAFLOW_*); without them the built-in ones.
    explicit TDataflowdlg(QWidget* parent = nullptr, const TMessages* messages = nullptr);
    // The boxes' texts, in the picture's order.
    const QStringList& boxTexts() const { return m_texts; }
    // Where each box stands, in the same order.
    static QList<QRect> boxRects();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_texts;
};

} // namespace kz
