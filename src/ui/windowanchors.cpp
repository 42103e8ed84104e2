/*
 * Sets how the main window's widgets follow resizes. Two tables of object name to anchor flags go
 * to AnchorByName, with the central widget as the root. Between them, the scale labels beside
 * MusicGauge1 are repositioned on each change of the meter's geometry. The field pages tagged 0,
 * 1, 2 and 5 anchor all their children to the top. All positions taken as designed are read when
 * AnchorMainWindow runs, so it must run while the widgets are still at their designed places. Page
 * lookup reads each tab widget's "tag" property and looks through a QScrollArea wrapper to the
 * content inside it.
 */
#include "ui/windowanchors.h"

#include "ui/anchors.h"

#include <QScrollArea>
#include <QTabWidget>

namespace kz::ui {
namespace {

// Shorthand flag sets for the tables below. Each is a bitwise OR of the single-edge anchors.
constexpr unsigned kRightTop = AnchorRight | AnchorTop, kRightBottom = AnchorRight | AnchorBottom;
// kWideBottom pins left, right and bottom: such a widget stretches with the window's width and
// stays at the bottom.
constexpr unsigned kLeftBottom = AnchorLeft | AnchorBottom,
                   kWideBottom = AnchorLeft | AnchorRight | AnchorBottom;

// The content of a page (a page scrolls when the window is smaller than it was designed).
QWidget* page(QTabWidget& pages, int tag) {
    // Tabs are matched by the integer "tag" property, not by their index, so the order of pages in
    // the tab widget does not matter.
    for (int i = 0; i < pages.count(); ++i)
        if (pages.widget(i)->property("tag").toInt() == tag) {
            // A page wrapped in a scroll area (as ScrollingContent makes them) yields its content
            // widget, so the anchors act on the fields and not on the area.
            auto* area = qobject_cast<QScrollArea*>(pages.widget(i));
            return area ? area->widget() : pages.widget(i);
        }
    // No page with this tag: the caller skips anchoring for it.
    return nullptr;
}

} // namespace

// Expects `central` to hold every named widget somewhere below it and `pages` to be the tab widget
// among them.
void AnchorMainWindow(QWidget& central, QTabWidget& pages) {
    // First table: the page control, meters, lamps and the bottom rows of buttons, bars and
    // fields.
    AnchorByName(central, {
                              {"Page95Control1", AnchorAll},
                              {"MusicGauge1", AnchorRight | AnchorTop | AnchorBottom},
                              {"MusicGauge2", AnchorRight | AnchorTop | AnchorBottom},
                              {"ClipLamp", kRightTop},
                              {"LoudnessPanel", AnchorRight | AnchorTop | AnchorBottom},
                              {"SpeedRelief", kRightBottom},
                              {"ButtonQueue", kRightBottom},
                              {"FloatBtn", kRightBottom},
                              {"ButtonSaveSetting", kRightBottom},
                              {"BitStart", kLeftBottom},
                              {"BitFinal", kLeftBottom},
                              {"ProgressBar1", kWideBottom},
                              {"ProgressBar2", kWideBottom},
                              {"LabelSpeed", kRightBottom},
                              {"LabelStatus", kWideBottom},
                              {"SpeedMute", kRightBottom},
                              {"LabelCast", kLeftBottom},
                              {"EditCast", kWideBottom},
                              {"LabelLanguage", kRightBottom},
                              {"ComboLanguage", kRightBottom},
                              {"OnAirLamp", kLeftBottom},
                              {"MessageBar", kWideBottom},
                          });
    // The scale beside the meters stays at its levels as the meters grow or shorten, and goes where
    // they go when the window widens.
    if (auto* gauge = central.findChild<QWidget*>(QStringLiteral("MusicGauge1"))) {
        // The meter's top and height as they are now serve as the designed ones from which every
        // label's share is measured.
        const int designedTop = gauge->y(), designedHeight = gauge->height();
        // One scale label with its offset kept fixed across and its vertical position kept as a
        // fraction of the meter.
        struct TMark {
            QWidget* label;
            int left;     // from the meter's left
            double share; // of the meter's height, from its top
        };
        // Filled once here and copied into the geometry handler.
        std::vector<TMark> marks;
        // Labels that are not found are left out, so any subset of Label1 to Label5 works.
        for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5"})
            if (auto* label = central.findChild<QWidget*>(QString::fromLatin1(name)))
                marks.push_back({label, label->x() - gauge->x(),
                                 double(label->y() + label->height() / 2 - designedTop) / designedHeight});
        // Example: a label 20 high centred 50 below a meter top 200 high has share 0.25. When the
        // meter becomes 400 high at top 10, the label's centre goes to 10 + 100 and its top to
        // 100.
        OnGeometry(*gauge, [gauge, marks] {
            // `left` is added to the meter's current x, so labels follow the meter sideways;
            // `share` scales with its current height.
            for (const TMark& m : marks)
                m.label->move(gauge->x() + m.left,
                              gauge->y() + int(m.share * gauge->height()) - m.label->height() / 2);
        });
    }

    // Pages of fields keep their size, centred across the page.
    for (int tag : {0, 1, 2, 5})
        if (QWidget* p = page(pages, tag)) AnchorChildren(*p, AnchorTop);
    // The scopes and spectra share the page; the playlist and the feed view take what there is.
    AnchorByName(central, {
                              {"GroupLeftScope", AnchorScale},
                              {"GroupRightScope", AnchorScale},
                              {"GroupLeftSpectrum", AnchorScale},
                              {"GroupRightSpectrum", AnchorScale},
                              {"PaintBox1", AnchorAll},
                              {"PaintBox2", AnchorAll},
                              {"FFTLGrid", AnchorAll},
                              {"FFTRGrid", AnchorAll},
                              {"GroupPlayer", AnchorAll},
                              {"GroupControl", AnchorRight | AnchorTop | AnchorBottom},
                              // The balance, call and virtual-mix bars shorten with the page.
                              {"GroupSkypeBalancer", AnchorLeft | AnchorTop | AnchorBottom},
                              {"GroupSkype", AnchorLeft | AnchorTop | AnchorBottom},
                              {"GroupVMix", AnchorLeft | AnchorTop | AnchorBottom},
                              {"InnerMixer", AnchorLeft | AnchorTop | AnchorBottom},
                              {"LabelFriends", kLeftBottom},
                              {"InnerN", kLeftBottom},
                              {"SkypeDest", AnchorLeft | AnchorTop | AnchorBottom},
                              {"SkypeDestN", kLeftBottom},
                              {"VMixMixer", AnchorLeft | AnchorTop | AnchorBottom},
                              {"MusicGauge3", AnchorLeft | AnchorTop | AnchorBottom},
                              {"MusicGauge4", AnchorLeft | AnchorTop | AnchorBottom},
                              {"VMixN", kLeftBottom},
                              {"ListView1", AnchorAll},
                              {"YTrackBar1", kWideBottom},
                              {"ToolIntlPrev", kLeftBottom},
                              {"ToolIntlPlay", kLeftBottom},
                              {"ToolIntlStop", kLeftBottom},
                              {"ToolIntlNext", kLeftBottom},
                              {"TimeLabel", kLeftBottom},
                              {"LabelTimeLag", kWideBottom},
                              {"LabelPlayable", kLeftBottom},
                              {"ComboBox1", kWideBottom},
                              {"ListView2", AnchorLeft | AnchorTop | AnchorBottom},
                              {"UIWebBrowser1", AnchorAll},
                              {"StatusBar2", kWideBottom},
                          });
}

} // namespace kz::ui
