/*
 * Builders for the fixed window layouts. Each public function creates its widget through `make`,
 * which does the shared part: the widget is allocated under `parent`, so the parent deletes it.
 * `make` also sets the control name as objectName and the designed place as geometry. Each builder
 * then adds only its kind's defaults (alignment, orientation, read-only, display format, icon).
 * `seekTrack` builds on `hTrack` and `toggle` on `button`, so they inherit those defaults. The
 * proxy style the seek bar gets is owned by that slider, so each seek bar has its own style
 * object.
 */
#include "ui/widgetkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>

namespace kz::ui {
namespace {

// The name goes through fromLatin1, so only Latin-1 control names arrive unchanged. The rectangle
// is in the parent's coordinates, as setGeometry reads it.
template <typename W> W* make(QWidget* parent, const char* name, QRect place) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(place);
    return w;
}

} // namespace

QLabel* label(QWidget* parent, const char* name, QRect place) {
    auto* l = make<QLabel>(parent, name, place);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// A raised panel frame with its caption centred both ways, unlike `label`, which sits left and
// vertically centred.
QLabel* panel(QWidget* parent, const char* name, QRect place) {
    auto* l = make<QLabel>(parent, name, place);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QGroupBox* group(QWidget* parent, const char* name, QRect place) {
    return make<QGroupBox>(parent, name, place);
}

QGroupBox* radioGroup(QWidget* parent, const char* name, QRect place, int columns) {
    auto* g = make<QGroupBox>(parent, name, place);
    // The column count is only stored as a dynamic property named "kzColumns" on the box; no
    // buttons are created or laid out here.
    g->setProperty("kzColumns", columns);
    return g;
}

QLineEdit* edit(QWidget* parent, const char* name, QRect place) {
    return make<QLineEdit>(parent, name, place);
}

QLineEdit* readOnlyEdit(QWidget* parent, const char* name, QRect place) {
    auto* e = make<QLineEdit>(parent, name, place);
    e->setReadOnly(true);
    return e;
}

QComboBox* dropDown(QWidget* parent, const char* name, QRect place) {
    return make<QComboBox>(parent, name, place);
}

QComboBox* editableCombo(QWidget* parent, const char* name, QRect place) {
    auto* c = make<QComboBox>(parent, name, place);
    c->setEditable(true);
    // Enter belongs to the window's default button, not to growing the list.
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

QSpinBox* spin(QWidget* parent, const char* name, QRect place, int step) {
    auto* s = make<QSpinBox>(parent, name, place);
    // Only the step is set here; range and value stay at the QSpinBox defaults until something
    // else sets them.
    s->setSingleStep(step);
    return s;
}

QSlider* hTrack(QWidget* parent, const char* name, QRect place) {
    auto* s = make<QSlider>(parent, name, place);
    s->setOrientation(Qt::Horizontal);
    return s;
}

QSlider* vTrack(QWidget* parent, const char* name, QRect place) {
    auto* s = make<QSlider>(parent, name, place);
    s->setOrientation(Qt::Vertical);
    // Minimum at the top; the Up key moves the handle up, towards the minimum.
    s->setInvertedAppearance(true);
    s->setInvertedControls(true);
    return s;
}

namespace {

// The left button sets the bar where it points, as the middle one does elsewhere.
class TPointToSetStyle : public QProxyStyle {
public:
    // Only two hints are changed; every other hint, and every other option and widget, goes to the
    // base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Left or middle press moves the handle straight to the pointer, and a drag continues from
        // there.
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::MiddleButton;
        // No button is left to step the value by a page, so a click on the groove never jumps by
        // pageStep.
        if (hint == SH_Slider_PageSetButtons) return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QSlider* seekTrack(QWidget* parent, const char* name, QRect place) {
    QSlider* s = hTrack(parent, name, place);
    // QWidget::setStyle does not take ownership of the style, so parenting it to the slider makes
    // it die with that slider.
    auto* style = new TPointToSetStyle;
    style->setParent(s);
    s->setStyle(style);
    return s;
}

QScrollBar* hScroll(QWidget* parent, const char* name, QRect place) {
    auto* s = make<QScrollBar>(parent, name, place);
    s->setOrientation(Qt::Horizontal);
    return s;
}

QCheckBox* check(QWidget* parent, const char* name, QRect place) {
    return make<QCheckBox>(parent, name, place);
}

QRadioButton* radio(QWidget* parent, const char* name, QRect place) {
    return make<QRadioButton>(parent, name, place);
}

QPushButton* button(QWidget* parent, const char* name, QRect place) {
    auto* b = make<QPushButton>(parent, name, place);
    // Not auto-default, so a focused button does not become the dialog's default and take Enter
    // from the default button.
    b->setAutoDefault(false);
    return b;
}

QPushButton* toggle(QWidget* parent, const char* name, QRect place) {
    auto* b = button(parent, name, place);
    b->setCheckable(true);
    return b;
}

QToolButton* toolButton(QWidget* parent, const char* name, QRect place, int standardIcon, bool checkable) {
    auto* b = make<QToolButton>(parent, name, place);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // `standardIcon` is cast straight to QStyle::StandardPixmap, so callers must pass a value of
    // that enum. The icon comes from the application's style, not this button's.
    b->setIcon(QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(standardIcon)));
    b->setCheckable(checkable);
    // Auto-raise draws the button flat until the pointer is over it, as on a tool bar.
    b->setAutoRaise(true);
    return b;
}

QProgressBar* progress(QWidget* parent, const char* name, QRect place) {
    auto* p = make<QProgressBar>(parent, name, place);
    // Only the bar is drawn; no percentage text is shown.
    p->setTextVisible(false);
    return p;
}

QDateEdit* datePicker(QWidget* parent, const char* name, QRect place) {
    auto* d = make<QDateEdit>(parent, name, place);
    d->setCalendarPopup(true);
    // A four-digit year, then month and day with leading zeros; the calendar pops up instead of
    // field stepping.
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    return d;
}

QTimeEdit* timePicker(QWidget* parent, const char* name, QRect place) {
    auto* t = make<QTimeEdit>(parent, name, place);
    // 24-hour clock with seconds, all fields two digits.
    t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return t;
}

} // namespace kz::ui
