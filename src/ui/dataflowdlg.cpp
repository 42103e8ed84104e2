/*
 * Paints a fixed data-flow diagram on a white, fixed-size dialog from two tables: boxes with
 * positions and built-in texts, and arrows given as pairs of box indices. The constructor may swap
 * the built-in texts for the chosen language's. paintEvent draws every arrow first and then every
 * box over them, so each box's fill covers any line end reaching into it. boxRects and boxTexts
 * expose both tables in the same order.
 */
#include "ui/dataflowdlg.h"

#include "settings/messages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>

namespace kz {
namespace {

struct Box {
    QRect rect;
    const char* text;
};

// Column by column: inputs, the mix, filters, encoding, where the stream goes.
const Box kBoxes[] = {
    {{15, 30, 130, 36}, "Live input"},
    {{15, 80, 130, 36}, "Internal player"},
    {{15, 130, 130, 36}, "Call"},
    {{15, 180, 130, 36}, "Virtual mix"},
    {{175, 90, 140, 56}, "Mixer\n(gains, voice changer)"},
    {{175, 20, 140, 36}, "Monitor"},
    {{175, 200, 140, 36}, "Meters and spectrum"},
    {{345, 100, 120, 36}, "Low-pass filters"},
    {{495, 70, 140, 56}, "Encoder\n(MP3, Ogg Vorbis, AAC)"},
    {{495, 170, 140, 36}, "WAV recording"},
    {{655, 40, 115, 36}, "Server"},
    {{655, 100, 115, 36}, "Stream recording"},
    {{655, 160, 115, 36}, "Offline monitor"},
};
// Arrows between boxes, by index.
const std::pair<int, int> kArrows[] = {{0, 4}, {1, 4}, {2, 4}, {3, 4},  {4, 5},  {4, 6},
                                       {4, 7}, {7, 8}, {7, 9}, {8, 10}, {8, 11}, {8, 12}};

// Draws the shaft, then two 9-pixel barbs from the tip, each turned 0.4 radians off the shaft's
// direction and pointing back. For a shaft going right (angle 0) the barbs end near (to.x - 8.3,
// to.y ± 3.5).
void arrow(QPainter& p, QPointF from, QPointF to) {
    p.drawLine(from, to);
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    for (const double side : {-0.4, 0.4})
        p.drawLine(to, to - QPointF(std::cos(angle + side), std::sin(angle + side)) * 9);
}

} // namespace

TDataflowdlg::TDataflowdlg(QWidget* parent, const TMessages* messages) : QDialog(parent) {
    setObjectName(QStringLiteral("Dataflowdlg"));
    setWindowTitle(QStringLiteral("Data flow"));
    for (const Box& box : kBoxes)
        m_texts << QString::fromLatin1(box.text);
    if (messages) {
        // An empty title keeps "Data flow".
        if (const QString title = messages->text("MSG_DATAFLOW_TITLE"); !title.isEmpty())
            setWindowTitle(title);
        // "\n" in the language file breaks a box's line.
        const QStringList texts = messages->text("MSG_DATAFLOW_BOXES")
                                      .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                                      .split(u';');
        // The translation replaces the built-in texts only when it has exactly one entry per box;
        // a list with an entry missing or extra keeps all English texts rather than putting words
        // in the wrong boxes.
        if (texts.size() == m_texts.size()) m_texts = texts;
    }
    setFixedSize(780, 340);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setGeometry(680, 300, 82, 28);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Positions come straight from the box table, so index i here matches index i of boxTexts.
QList<QRect> TDataflowdlg::boxRects() {
    QList<QRect> rects;
    for (const Box& box : kBoxes)
        rects << box.rect;
    return rects;
}

void TDataflowdlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    for (const auto& [from, to] : kArrows) {
        const QRect a = kBoxes[from].rect, b = kBoxes[to].rect;
        // The side an arrow leaves from depends on the layout: to a box starting right of the
        // source, right edge to left edge at mid-height; to a box wholly below, bottom to top at
        // mid-width; otherwise upward. For {4,5}, Mixer spans 175..314 by 90..145 and Monitor
        // 175..314 by 20..55, so the arrow runs from (244, 90) up to (244, 55).
        if (b.left() > a.right())
            arrow(p, QPointF(a.right(), a.center().y()), QPointF(b.left(), b.center().y()));
        else if (b.top() > a.bottom())
            arrow(p, QPointF(a.center().x(), a.bottom()), QPointF(b.center().x(), b.top()));
        else
            arrow(p, QPointF(a.center().x(), a.top()), QPointF(b.center().x(), b.bottom()));
    }
    for (size_t i = 0; i < std::size(kBoxes); ++i) {
        p.setBrush(QColor(0xE8, 0xF0, 0xFF));
        p.drawRoundedRect(kBoxes[i].rect, 6, 6);
        // QStringList::value gives an empty string past the end, so a missing text leaves the box
        // blank.
        p.drawText(kBoxes[i].rect, Qt::AlignCenter, m_texts.value(qsizetype(i)));
    }
}

} // namespace kz
