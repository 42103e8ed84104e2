// "スコープ": wave scopes and spectra of both channels.
#include "ui/mainpages.h"
#include "ui/meters.h"
#include "ui/widgetkit.h"

#include <QGroupBox>

namespace kz::ui {

void buildScopePage(QWidget* page) {
    using R = QRect;
    const struct {
        const char* group;
        const char* view;
        QRect place;
        bool spectrum;
    } views[] = {
        // PaintBox1, PaintBox2: the left and right scopes (names table in docs/ARCHITECTURE.md)
        {"GroupLeftScope", "PaintBox1", R(4, 2, 302, 170), false},
        {"GroupRightScope", "PaintBox2", R(308, 2, 302, 170), false},
        {"GroupLeftSpectrum", "FFTLGrid", R(4, 174, 302, 222), true},
        {"GroupRightSpectrum", "FFTRGrid", R(308, 174, 302, 222), true},
    };
    for (const auto& v : views) {
        QGroupBox* box = group(page, v.group, v.place);
        QWidget* view = v.spectrum ? static_cast<QWidget*>(new TSpectrumGrid(box)) : new TScopeView(box);
        view->setObjectName(QString::fromLatin1(v.view));
        view->setGeometry(8, 20, v.place.width() - 16, v.place.height() - 28);
    }
}

} // namespace kz::ui
