/*
 * Looks up each candidate volume program on PATH in table order and pairs the first one found with
 * its own fixed argument list, so entry i of kVolumePrograms and of argumentsOf must stay aligned.
 * StartVolumeProgram launches that pair detached.
 */
#include "audio/mixer/volumeprograms.h"

#include <QProcess>
#include <QStandardPaths>

namespace kz {

const char* const kVolumePrograms[5] = {"pavucontrol", "pavucontrol-qt", "pwvucontrol",
                                        "gnome-control-center", "systemsettings"};

bool FindVolumeProgram(TVolumeTab tab, QString* program, QStringList* arguments) {
    // The enum's value is the tab number: OutputDevices gives "--tab=3". Only the first two
    // candidates receive it.
    const QString tabArgument = QStringLiteral("--tab=%1").arg(int(tab));
    const QStringList argumentsOf[5] = {
        {tabArgument}, {tabArgument}, {}, {QStringLiteral("sound")}, {QStringLiteral("kcm_pulseaudio")}};
    for (int i = 0; i < 5; ++i) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(kVolumePrograms[i]));
        if (found.isEmpty()) continue;
        *program = found;
        *arguments = argumentsOf[i];
        return true;
    }
    return false;
}

bool StartVolumeProgram(TVolumeTab tab) {
    QString program;
    QStringList arguments;
    return FindVolumeProgram(tab, &program, &arguments) && QProcess::startDetached(program, arguments);
}

} // namespace kz
