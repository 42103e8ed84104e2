#include "audio/mixer/volumeprograms.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace kz {

bool StartVolumeProgram(TVolumeTab tab) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, {QStringLiteral("--tab=%1").arg(int(tab))});
}

} // namespace kz
