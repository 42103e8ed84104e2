// Loudness on air: TLoudnessWatch's ring tap on the program bus, measured on its own thread from
// the construction to FormDestroy. Each show's first time on air starts integrated, range and true
// peak over (a reconnect keeps them: it is the same show), as does the remote's `loudness-reset`.
// A watch that fell behind and lost frames is told once, on Timer3's tick.
#include "app/form1.h"

#include <QDebug>

namespace kz {

void TForm1::wireLoudness() {
    Loudness.start();
    Engine.addTap(Loudness.tap());
    connect(&Broadcaster, &TBroadcaster::started, this, [this] {
        if (Broadcaster.show().drops() == 0) Loudness.reset();
    });
    connect(&Timer3, &QTimer::timeout, this, [this] {
        if (!Loudness.takeLossToTell()) return;
        const QString text =
            Messages.text("MSG_LOUDNESS_FRAMES_LOST").arg(QString::number(Loudness.lostSeconds(), 'f', 1));
        qWarning().noquote() << text;
        m_errorDisplay.showActionNotice(text, TMessageAction{});
    });
}

void TForm1::unwireLoudness() {
    Engine.removeTap(Loudness.tap());
    Loudness.stop();
}

} // namespace kz
