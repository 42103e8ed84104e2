// The program under test on loopback: the main window's controller with scripted dialogs and a
// recorded error display, pointed at 127.0.0.1 with the test server's password.
#pragma once

#include "support/peers.h"
#include "testform1.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace kz::test {

// Every error the program shows, with the time it came (milliseconds since the test began).
class RecordedErrors : public IErrorDisplay {
public:
    QStringList texts;
    std::vector<qint64> at;
    QElapsedTimer clock;
    RecordedErrors() { clock.start(); }
    void showError(const QString& text) override {
        texts << text;
        at.push_back(clock.elapsed());
    }
};

class ProgramFixture : public ::testing::Test {
protected:
    explicit ProgramFixture(const QString& title) : form(folder.path(), dialogs, errors) {
        form.FormCreate();
        TMainForm& f = form.Model.Form1;
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.EditPassword.setText(QStringLiteral("hackme"));
        f.EditTitle.setText(title);
        f.EditMount.setText(QStringLiteral("/live"));
    }
    bool waitOnAir(int ms = 5000) {
        return waitUntil([&] { return form.Broadcaster.isOnAir(); }, ms);
    }
    std::string errorTexts() const { return errors.texts.join(u", ").toStdString(); }

    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    RecordedErrors errors;
    test::TTestForm1 form;
};

} // namespace kz::test
