/*
 * Builds a fixed-size window for a TFormOffline and keeps it in step with it. The constructor lays
 * out the controls and connects each click to one of the monitor's handlers through guarded; it
 * also connects the monitor's stateChanged to refresh, which copies each field of the monitor's
 * state into its control. The record lamp is a small private widget that paints a round light in
 * the colour held in that state. Both record toggles call refresh right after their handler, so
 * the button's checked look comes from the monitor, not from the click.
 */
#include "ui/offlinewindow.h"

#include "core/errorpath.h"
#include "offline/formoffline.h"
#include "ui/widgetkit.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

namespace kz {

namespace {

// Shape1: a round lamp in the monitor's colour.
class TLamp : public QWidget {
public:
    using QWidget::QWidget;
    void setColor(QRgb rgb) {
        // refresh calls this on every state change, so an unchanged colour skips the repaint.
        if (rgb == m_rgb) return;
        m_rgb = rgb;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor::fromRgb(m_rgb));
        // The 1-pixel inset keeps the 1-pixel black outline from being clipped at the widget's
        // edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    // The lamp starts with kLampWhite; the constructor's first refresh sets the monitor's colour.
    QRgb m_rgb = TFormOfflineState::kLampWhite;
};

} // namespace

TFormOfflineWindow::TFormOfflineWindow(TFormOffline& monitor, const QString& readme, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_monitor(monitor) {
    setObjectName(QStringLiteral("FormOffline"));
    setWindowTitle(QStringLiteral("Offline Mode"));
    // kOpacity of 200 gives 200 / 255, about 0.78 opacity.
    setWindowOpacity(kOpacity / 255.0);
    setFixedSize(324, 400);
    QFont font;
    font.setFamilies({QString::fromLatin1(ui::kJapaneseFont)});
    font.setPixelSize(ui::kFontPixelSize);
    // The font is set on the window, so the child controls take it.
    setFont(font);

    QPushButton* play = ui::button(this, "BitPlay", QRect(8, 8, 80, 28));
    play->setText(QStringLiteral("Play"));
    QPushButton* stop = ui::button(this, "BitStop", QRect(96, 8, 80, 28));
    stop->setText(QStringLiteral("Stop"));
    ui::label(this, "LabelQueue", QRect(188, 14, 46, 16))->setText(QStringLiteral("Queue:"));
    // The range ends at kQueueCapacity; read-only and without arrows, the box only displays the
    // queue.
    m_spinQueue = ui::spin(this, "SpinQueue", QRect(236, 10, 80, 24));
    m_spinQueue->setRange(0, TFormOffline::kQueueCapacity);
    m_spinQueue->setReadOnly(true);
    m_spinQueue->setButtonSymbols(QAbstractSpinBox::NoButtons);

    // Builds one of the two speed groups and hands back its label and bar through the reference
    // parameters, so refresh can reach them later.
    auto speedGroup = [this](const char* name, const char* caption, int top, QLabel*& label,
                             QProgressBar*& bar, const char* labelName, const char* barName) {
        QGroupBox* group = ui::group(this, name, QRect(8, top, 308, 56));
        group->setTitle(QString::fromLatin1(caption));
        label = ui::label(group, labelName, QRect(10, 24, 96, 16));
        bar = ui::progress(group, barName, QRect(110, 22, 188, 18));
        // The state's progress values are read on the scale from 0 to kProgressMax.
        bar->setRange(0, TFormOffline::kProgressMax);
        bar->setTextVisible(false);
    };
    // The groups stand 60 apart: 56 high plus a 4-pixel gap.
    speedGroup("GroupReceive", "Receive (Server)", 44, m_labelReceive, m_progressReceive, "LabelReceive",
               "ProgressBarReceive");
    speedGroup("GroupPlaying", "Playing (Client)", 104, m_labelPlaying, m_progressPlaying, "LabelPlaying",
               "ProgressBarPlaying");

    QGroupBox* record = ui::group(this, "GroupRecord", QRect(8, 164, 308, 56));
    record->setTitle(QStringLiteral("Record"));
    m_speedRecord = ui::toggle(record, "SpeedRecord", QRect(10, 22, 80, 26));
    m_speedRecord->setText(QStringLiteral("Record"));
    m_speedRecPlay = ui::toggle(record, "SpeedRecPlay", QRect(96, 22, 80, 26));
    m_speedRecPlay->setText(QStringLiteral("Play"));
    // The lamp is kept as a plain QWidget pointer and cast back to TLamp in refresh.
    m_shape1 = new TLamp(record);
    m_shape1->setObjectName(QStringLiteral("Shape1"));
    m_shape1->setGeometry(190, 24, 22, 22);

    QGroupBox* readmeGroup = ui::group(this, "GroupReadme", QRect(8, 224, 308, 168));
    readmeGroup->setTitle(QStringLiteral("Readme"));
    auto* note = new QPlainTextEdit(readmeGroup);
    note->setObjectName(QStringLiteral("MemoReadme"));
    note->setGeometry(8, 20, 292, 140);
    note->setReadOnly(true);
    // A literal backslash followed by n in the text becomes a line break, so "a\nb", written as
    // those characters, shows as two lines.
    note->setPlainText(QString(readme).replace(QLatin1String("\\n"), QLatin1String("\n")));

    connect(play, &QPushButton::clicked, this, [this] { guarded([this] { m_monitor.BitPlayClick(); }); });
    connect(stop, &QPushButton::clicked, this, [this] { guarded([this] { m_monitor.BitStopClick(); }); });
    // clicked passes the checked state the toggle has just taken.
    connect(m_speedRecord, &QPushButton::clicked, this, [this](bool down) {
        guarded([this, down] { m_monitor.setSpeedRecordDown(down); });
        refresh(); // a refused start leaves the button up
    });
    connect(m_speedRecPlay, &QPushButton::clicked, this, [this](bool down) {
        guarded([this, down] { m_monitor.setSpeedRecPlayDown(down); });
        refresh();
    });
    connect(&m_monitor, &TFormOffline::stateChanged, this, &TFormOfflineWindow::refresh);
    // Fills the controls at once, before any stateChanged arrives.
    refresh();
}

// setChecked does not emit clicked, so setting the toggles here does not call the monitor's
// handlers again.
void TFormOfflineWindow::refresh() {
    const TFormOfflineState& s = m_monitor.state();
    m_spinQueue->setValue(s.SpinQueue);
    m_labelReceive->setText(s.LabelReceive);
    m_progressReceive->setValue(s.ProgressBarReceive);
    m_labelPlaying->setText(s.LabelPlaying);
    m_progressPlaying->setValue(s.ProgressBarPlaying);
    m_speedRecord->setChecked(s.SpeedRecordDown);
    m_speedRecPlay->setChecked(s.SpeedRecPlayDown);
    // m_shape1 is only ever assigned a TLamp, in the constructor, which makes this cast hold.
    static_cast<TLamp*>(m_shape1)->setColor(s.Shape1Color);
}

} // namespace kz
