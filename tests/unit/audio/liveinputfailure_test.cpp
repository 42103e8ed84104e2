// What the DJ reads when the live input cannot be opened: the run's language throughout, also when
// the input gives no reason of its own.
#include "audio/engine/audioengine.h"
#include "core/errorpath.h"
#include "core/ini.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <gtest/gtest.h>

using namespace kz;

namespace {

// An input that refuses to start and says nothing about why (no sound server's own words).
class SilentRefusal final : public ICaptureSource {
public:
    bool start(BlockCallback) override { return false; }
    void stop() override {}
    bool running() const override { return false; }
};

TEST(LiveInputFailure, AnInputWithoutAReasonIsToldInTheRunsLanguage) {
    const struct {
        const char* file;
        QString expected;
    } cases[] = {
        {"Japanese.lng", QStringLiteral("ライブ入力を開けませんでした (理由は不明)。")},
        {"English.lng", QStringLiteral("The live input could not be opened (no reason given)")},
    };
    for (const auto& c : cases) {
        TControlModel model;
        TMessages messages;
        messages.loadFrom(TIniFile::load(QStringLiteral(KZ_SHIPPED_DATA "/") + QString::fromLatin1(c.file)));
        TAudioEngine engine(model, messages);
        engine.deviceLister = [] { return QList<TAudioDevice>(); };
        engine.captureFactory = [](const QString&) { return std::make_unique<SilentRefusal>(); };
        QStringList reported;
        const auto previous =
            ErrorPath::install([&](const std::exception& e) { reported << errorMessage(e); });
        engine.EngineStart(QString());
        engine.CaptureStart();
        ErrorPath::install(previous);
        engine.EngineStop();
        ASSERT_EQ(reported.size(), 1) << c.file;
        EXPECT_TRUE(reported.front().startsWith(c.expected)) << reported.front().toStdString();
    }
}

} // namespace
