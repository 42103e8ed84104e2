#pragma once
// TDataflowdlg: a picture of how sound flows through the program, from the inputs to the server.
#include <QDialog>

namespace kz {

class TDataflowdlg : public QDialog {
    Q_OBJECT
public:
    explicit TDataflowdlg(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kz
