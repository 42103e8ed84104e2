#pragma once
// TVersionDlg: the 500 x 375 picture with the program's name and version. Without a frame and on
// top as the splash at start; as the "about" box from the menu with its OK button.
#include <QDialog>

namespace kz {

inline constexpr const char* kProgramVersion = "1.25";

// TVersionDlg: the splash and the about box (menu V1) (names table in docs/ARCHITECTURE.md)
class TVersionDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Splash, About };
    explicit TVersionDlg(Mode mode, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kz
