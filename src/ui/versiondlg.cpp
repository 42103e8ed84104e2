/*
 * Shows a frameless, always-on-top dialog with a fixed size of 500 by 375 pixels. The constructor
 * places the version label and an OK button. paintEvent draws the gradient background, a
 * four-bladed pinwheel, the title texts and a thin border on every repaint.
 */
#include "ui/versiondlg.h"

#include "ui/widgetkit.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

namespace kz {

TVersionDlg::TVersionDlg(Mode mode, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("VersionDlg"));
    setFixedSize(500, 375);
    QFont font;
    font.setFamilies({QString::fromLatin1(ui::kJapaneseFont)});
    font.setPixelSize(ui::kFontPixelSize);
    setFont(font);

    QLabel* version = ui::label(this, "LabelVersion", QRect(24, 300, 200, 24));
    // kProgramVersion is read as a Latin-1 C string and put after "Version".
    version->setText(QStringLiteral("Version %1").arg(QString::fromLatin1(kProgramVersion)));
    version->setStyleSheet(QStringLiteral("color: white;"));
    QPushButton* ok = ui::button(this, "BitBtn1", QRect(402, 334, 82, 28));
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    // The OK button shows only in About mode; in any other mode the dialog offers no button that
    // accepts it.
    ok->setVisible(mode == Mode::About);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TVersionDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs top to bottom, from dark blue at y 0 to a lighter blue at the widget's
    // height.
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0.0, QColor(0x10, 0x30, 0x70));
    sky.setColorAt(1.0, QColor(0x50, 0x90, 0xD0));
    p.fillRect(rect(), sky);
    // A pinwheel: the program is a small wind wheel that turns sound into a stream.
    p.save();
    p.translate(380, 150);
    // Each blade is a 60-degree pie, because Qt angles are in sixteenths of a degree. Rotating 90
    // degrees after each blade leaves 30-degree gaps and steps the hue by 90.
    for (int blade = 0; blade < 4; ++blade) {
        p.setBrush(QColor::fromHsv(blade * 90, 160, 255));
        p.setPen(Qt::NoPen);
        p.drawPie(QRect(-70, -70, 140, 140), 0, 60 * 16);
        p.rotate(90);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(0, 0), 8, 8);
    // restore undoes the translation and the rotations, so the texts are drawn in widget
    // coordinates.
    p.restore();
    p.setPen(Qt::white);
    QFont title = font();
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QPoint(24, 120), QStringLiteral("カザグル"));
    title.setPixelSize(22);
    title.setBold(false);
    p.setFont(title);
    p.drawText(QPoint(28, 156), QStringLiteral("Kazaguru for Linux"));
    QFont small = font();
    small.setPixelSize(12);
    p.setFont(small);
    p.drawText(QPoint(28, 190), QStringLiteral("Live internet radio for one DJ"));
    // The border is white at alpha 120 of 255, and the rectangle is shrunk by one pixel so that
    // its right and bottom edges stay inside the widget.
    p.setPen(QColor(255, 255, 255, 120));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kz
