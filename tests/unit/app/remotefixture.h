#pragma once
// The program with its remote commands, no socket: a folder of its own (with the shipped language
// files when asked), scripted boxes, and the error display's texts kept for the checks.
#include "app/remotecommands.h"
#include "testform1.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kz::test {

class ShownErrors : public IErrorDisplay {
public:
    QStringList texts;
    void showError(const QString& text) override { texts << text; }
};

class RemoteFixture : public ::testing::Test {
protected:
    enum class Languages { None, Shipped };
    explicit RemoteFixture(Languages languages = Languages::None) {
        if (languages == Languages::Shipped)
            for (const char* file : {"English.lng", "Japanese.lng"})
                QFile::copy(QStringLiteral(KZ_SHIPPED_DATA "/") + QString::fromLatin1(file),
                            folder.filePath(QString::fromLatin1(file)));
        form.FormCreate(); // Japanese, the first run's language
    }
    TRemoteReply run(const char* command, const QString& argument = {}) {
        return remote.run(QString::fromLatin1(command), argument);
    }

    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    ShownErrors errors;
    TTestForm1 form{folder.path(), dialogs, errors};
    TMainForm& f = form.Model.Form1;
    TRemoteCommands remote{form};
};

} // namespace kz::test
