// The periodic save: only what changed is written, an unwritable folder writes nothing, and a
// failing part is told once per reason while the other parts are still saved.
#include "core/errordisplay.h"
#include "core/errors.h"
#include "settings/autosave.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kz;

namespace {

class Collected : public IErrorDisplay {
public:
    void showError(const QString& text) override { texts << text; }
    QStringList texts;
};

// A part that changes when told, saves by forgetting the change, and fails with `failure` while set.
struct Part {
    bool changed = false;
    int saves = 0;
    QString failure;
    TAutoSave::TPart part() {
        return {[this] { return changed; },
                [this] {
                    ++saves;
                    if (!failure.isEmpty()) throw TKazaguruError(failure);
                    changed = false;
                }};
    }
};

TEST(AutoSave, WritesOnlyWhatChangedAndTellsAFailureOncePerReason) {
    bool writable = true;
    Collected errors;
    TAutoSave save([&] { return writable; }, errors);
    Part settings, pads;
    save.addPart(settings.part());
    save.addPart(pads.part());

    save.AutoSaveTimer();
    EXPECT_EQ(settings.saves + pads.saves, 0) << "nothing changed";

    pads.changed = true;
    writable = false;
    save.AutoSaveTimer();
    EXPECT_EQ(pads.saves, 0) << "an unwritable folder saves nothing, silently";
    EXPECT_TRUE(errors.texts.isEmpty());

    writable = true;
    settings.changed = true;
    settings.failure = QStringLiteral("disk full");
    save.AutoSaveTimer();
    save.AutoSaveTimer();
    EXPECT_EQ(settings.saves, 2) << "tried again at every tick";
    EXPECT_EQ(pads.saves, 1) << "the other part saved once, despite the failure";
    EXPECT_EQ(errors.texts, QStringList{QStringLiteral("disk full")}) << "told once, not at every tick";

    settings.failure = QStringLiteral("read-only file");
    save.AutoSaveTimer();
    EXPECT_EQ(errors.texts, (QStringList{QStringLiteral("disk full"), QStringLiteral("read-only file")}))
        << "a new reason is told";

    settings.failure.clear();
    save.AutoSaveTimer();
    EXPECT_FALSE(settings.changed);
    settings.changed = true;
    settings.failure = QStringLiteral("disk full");
    save.AutoSaveTimer();
    EXPECT_EQ(errors.texts.size(), 3) << "after a good save the same failure is news again";
}

} // namespace
