// "エフェクト": nine sound pads with hot keys, and the live effects.
#include "ui/mainpages.h"
#include "ui/widgetkit.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace kz::ui {
namespace {

constexpr int kLampWidth = 14; // the player's own caption, left of its buttons

// A pad's player shows only Play and Stop, beside a lamp: the player is a label (the pad's
// EffectMediaPlayer panel) whose caption and colour say whether the pad plays.
QWidget* mediaPlayer(QWidget* parent, const QByteArray& name, QRect place) {
    auto* player = new QLabel(parent);
    player->setObjectName(QString::fromLatin1(name));
    player->setGeometry(place);
    auto* layout = new QHBoxLayout(player);
    layout->setContentsMargins(kLampWidth, 0, 0, 0);
    layout->setSpacing(2);
    player->setIndent(2);
    // Named after the pad ("EffectPlay3", "EffectStop3") for the window's wiring.
    const QByteArray number = name.mid(name.size() - 1);
    for (const auto& [icon, role] :
         {std::pair{QStyle::SP_MediaPlay, "EffectPlay"}, std::pair{QStyle::SP_MediaStop, "EffectStop"}}) {
        auto* b = new QToolButton(player);
        b->setObjectName(QString::fromLatin1(role + number));
        b->setIcon(player->style()->standardIcon(icon));
        layout->addWidget(b);
    }
    return player;
}

} // namespace

void buildEffectPage(QWidget* page) {
    using R = QRect;
    QGroupBox* pads = group(page, "GroupEffect", R(4, 2, 606, 300));
    check(pads, "EffectHotEnable", R(26, 16, 96, 22));
    label(pads, "LabelPadSound", R(126, 16, 100, 22));
    button(pads, "EffectBrowse", R(230, 14, 64, 24));
    button(pads, "EffectRefresh", R(296, 14, 60, 24));
    label(pads, "LabelPadVolume", R(362, 16, 80, 22));
    check(pads, "EffectOnAir", R(446, 16, 150, 22));
    for (int n = 1; n <= 9; ++n) {
        const int y = 40 + (n - 1) * 28;
        const QByteArray number = QByteArray::number(n);
        label(pads, QByteArray("LabelPad" + number).constData(), R(10, y, 14, 22));
        auto* key = new QKeySequenceEdit(pads);
        key->setObjectName(QString::fromLatin1("EffectHotKey" + number));
        key->setGeometry(26, y, 96, 22);
        dropDown(pads, QByteArray("EffectComboBox" + number).constData(), R(126, y, 230, 22));
        hTrack(pads, QByteArray("EffectTrackBar" + number).constData(), R(362, y, 160, 22));
        mediaPlayer(pads, "EffectMediaPlayer" + number, R(524, y, 76, 24));
    }

    QGroupBox* fx = group(page, "GroupLiveFX", R(4, 304, 606, 92));
    const char* effects[] = {"SpeedFXChorus", "SpeedFXDistortion", "SpeedFXEcho", "SpeedFXGargle",
                             "SpeedFXReverb"};
    for (int i = 0; i < 5; ++i) {
        // Plain buttons until Lock makes them latch (the model says which).
        QPushButton* b = button(fx, effects[i], R(8 + i * 118, 22, 112, 30));
        b->setProperty("kzLatching", true);
    }
    check(fx, "CheckFXLock", R(8, 58, 120, 24));
}

} // namespace kz::ui
