/*
 * Binds a model form's controls to the Qt widgets or actions under a root whose object names
 * match, compared without case. The constructor collects the named objects, binds each control it
 * finds, registers a form listener that reapplies a control when the model changes it, and then
 * applies every control. Data flows both ways: apply pushes model state into the widget with its
 * signals blocked, and the handlers from connectEdits write the widget's state into the control
 * and call edited, which reapplies it and runs any handler registered with on under that name. The
 * destructor removes the listener.
 */
#include "ui/binder.h"

#include "core/errorpath.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <climits>

namespace kz {
namespace {

// The index of a radio group's button, and of a status bar's panel label.
constexpr const char* kItemProperty = "kzItem";
// A radio group lays its buttons out in this many columns (1 when unset).
constexpr const char* kColumnsProperty = "kzColumns";
// The sheets of a tab control carry their page number in "tag" (given by the window that builds
// them): tabs the DJ drags into another order or floats away keep their page.
constexpr const char* kPageProperty = "tag";

// Example: sheets dragged into the order tagged 2 then 0 make tab 0 page 2; an untagged or missing
// sheet falls back to its tab index.
int pageOfTab(const QTabWidget& tabs, int tab) {
    const QWidget* sheet = tabs.widget(tab);
    const QVariant tag = sheet ? sheet->property(kPageProperty) : QVariant();
    return tag.isValid() ? tag.toInt() : tab;
}

// Named objects under `root`, first of each name; windows inside it (dialogs) are their own roots.
void collect(QObject* object, QObject* root, std::map<QString, QObject*>& out) {
    for (QObject* child : object->children()) {
        // Top-level widgets other than root are skipped with their whole subtree, so a dialog's
        // names never clash with the window's.
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isWindow() && child != root) continue;
        const QString name = child->objectName().toLower();
        // emplace keeps the first object of each lower-cased name in depth-first order.
        if (!name.isEmpty()) out.emplace(name, child);
        collect(child, root, out);
    }
}

QColor toColor(uint32_t rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

bool iconOnly(const QWidget* w) {
    // Only a tool button showing just its icon counts; apply then gives it its caption as tooltip
    // when it has no hint.
    const auto* tool = qobject_cast<const QToolButton*>(w);
    return tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly;
}

QList<QAbstractButton*> groupButtons(QGroupBox* box) {
    QList<QAbstractButton*> buttons;
    // Only direct children carrying an item index count, sorted by it so position i matches item
    // i.
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->property(kItemProperty).isValid()) buttons << b;
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->property(kItemProperty).toInt() < b->property(kItemProperty).toInt();
    });
    return buttons;
}

void showItems(QComboBox* combo, const TItemsControl& items) {
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    // The list is cleared and refilled only when its texts differ, so reapplying an unchanged list
    // leaves the combo alone.
    if (shown != items.items()) {
        combo->clear();
        combo->addItems(items.items());
    }
    // Items can be disabled only through a QStandardItemModel; with any other model their enabled
    // state is left as is.
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
        for (int i = 0; i < model->rowCount(); ++i)
            model->item(i)->setEnabled(items.itemEnabled(i));
    const int index = items.itemIndex();
    // An index at or past the end selects nothing.
    combo->setCurrentIndex(index < combo->count() ? index : -1);
}

void showStatusPanels(QStatusBar* bar, const TItemsControl& panels) {
    QList<QLabel*> labels;
    for (QLabel* label : bar->findChildren<QLabel*>())
        if (label->property(kItemProperty).isValid()) labels << label;
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) {
        return a->property(kItemProperty).toInt() < b->property(kItemProperty).toInt();
    });
    // Missing panel labels are created with the next indexes and a stretch of 1; surplus labels
    // are kept but emptied. Example: two labels and four panels add labels 2 and 3.
    for (qsizetype i = labels.size(); i < panels.items().size(); ++i) {
        auto* label = new QLabel(bar);
        label->setProperty(kItemProperty, int(i));
        bar->addWidget(label, 1);
        labels << label;
    }
    for (qsizetype i = 0; i < labels.size(); ++i)
        labels[i]->setText(i < panels.items().size() ? panels.items()[i] : QString());
}

} // namespace

TBinder::TBinder(TForm& form, QWidget& root, QObject* parent) : QObject(parent), m_form(form), m_root(&root) {
    std::map<QString, QObject*> named;
    collect(&root, &root, named);
    // Controls with no object of that name stay unbound and show up in unbound().
    for (TControl* control : form.controls())
        if (const auto it = named.find(control->name().toLower()); it != named.end())
            bind(*control, it->second);
    // The id is kept so the destructor can remove the listener, which captures this.
    m_listenerId = form.addListener([this](TControl& c) { apply(c); });
    refresh();
}

TBinder::~TBinder() {
    m_form.removeListener(m_listenerId);
}

void TBinder::on(const QString& controlName, std::function<void()> handler) {
    // Stored lower-cased, as edited looks it up; a second registration for the name replaces the
    // first.
    m_handlers[controlName.toLower()] = std::move(handler);
}

QObject* TBinder::widgetOf(const QString& controlName) const {
    TControl* control = m_form.find(controlName);
    // Null for an unknown name or an unbound control.
    const auto it = control ? m_widgets.find(control) : m_widgets.end();
    return it == m_widgets.end() ? nullptr : it->second.data();
}

QStringList TBinder::unbound() const {
    QStringList names;
    for (TControl* control : m_form.controls())
        if (!m_widgets.count(control)) names << control->name();
    return names;
}

void TBinder::refresh() {
    // Every control is then applied, bound or not; apply returns at once for those without an
    // object.
    if (m_root) m_root->setWindowTitle(m_form.caption());
    for (TControl* control : m_form.controls())
        apply(*control);
}

void TBinder::bind(TControl& control, QObject* widget) {
    m_widgets[&control] = widget;
    // Qt's own exclusivity is turned off, so checking one radio button leaves the others to apply
    // and the model.
    if (auto* button = qobject_cast<QRadioButton*>(widget))
        button->setAutoExclusive(false); // the model's groups rule
    connectEdits(control, widget);
}

bool TBinder::eventFilter(QObject* watched, QEvent* event) {
    // A mouse release on a bound status bar counts as an edit of its control; the base filter
    // returns false, so the bar still gets the event.
    if (event->type() == QEvent::MouseButtonRelease)
        for (auto& [control, widget] : m_widgets)
            if (widget == watched && control->kind() == ControlKind::StatusBar) {
                edited(*control);
                break;
            }
    return QObject::eventFilter(watched, event);
}

void TBinder::edited(TControl& control) {
    // The widget is first brought back in line with the model the signal handler just updated, so
    // a radio group, for example, shows only its new index checked; then the named handler runs,
    // if any.
    apply(control);
    const auto it = m_handlers.find(control.name().toLower());
    if (it != m_handlers.end() && it->second) guarded(it->second);
}

void TBinder::connectEdits(TControl& control, QObject* widget) {
    TControl* c = &control;
    // An action only reports being triggered; whatever the control's kind, no model state is
    // written for it.
    if (auto* action = qobject_cast<QAction*>(widget)) {
        connect(action, &QAction::triggered, this, [this, c] { edited(*c); });
        return;
    }
    switch (control.kind()) {
    case ControlKind::Edit: {
        auto* edit = static_cast<TEdit*>(c);
        // textEdited fires only for the user's typing, not for setText in apply, so model writes
        // do not echo back.
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            connect(line, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
                edit->setText(text);
                edited(*edit);
            });
        else if (auto* keys = qobject_cast<QKeySequenceEdit*>(widget))
            connect(keys, &QKeySequenceEdit::keySequenceChanged, this, [this, edit](const QKeySequence& seq) {
                // The sequence is stored in its portable text form, which apply reads back with
                // fromString.
                edit->setText(seq.toString());
                edited(*edit);
            });
        break;
    }
    case ControlKind::ComboBox: {
        auto* items = static_cast<TComboBox*>(c);
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo) break;
        // activated fires only on the user's choice, even of the item already current.
        connect(combo, &QComboBox::activated, this, [this, items, combo](int index) {
            items->setItemIndex(index);
            // Picking the item already selected replaces whatever was typed since.
            if (combo->isEditable()) items->setText(combo->itemText(index));
            edited(*items);
        });
        // In an editable combo, typing writes the text without changing the item index.
        if (combo->lineEdit())
            connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, items](const QString& text) {
                items->setText(text);
                edited(*items);
            });
        break;
    }
    case ControlKind::StatusBar:
        // A status bar has no click signal, so eventFilter catches its mouse releases instead.
        if (auto* bar = qobject_cast<QStatusBar*>(widget)) bar->installEventFilter(this);
        break;
    case ControlKind::SpinEdit:
        // valueChanged also fires for setValue, but apply blocks the widget's signals, so only
        // user changes reach the model.
        if (auto* spin = qobject_cast<QSpinBox*>(widget))
            connect(spin, &QSpinBox::valueChanged, this, [this, c](int value) {
                static_cast<TRangeControl*>(c)->setValue(value);
                edited(*c);
            });
        break;
    case ControlKind::TrackBar:
    case ControlKind::ScrollBar:
        // While the user drags, this fires for every step, and each step writes the model and runs
        // the handler.
        if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
            connect(slider, &QAbstractSlider::valueChanged, this, [this, c](int value) {
                static_cast<TRangeControl*>(c)->setValue(value);
                edited(*c);
            });
        break;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::SpeedButton:
    case ControlKind::Button:
    case ControlKind::BitButton:
        // A non-checkable button, or a control that is not a toggle, only reports the click.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            connect(button, &QAbstractButton::clicked, this, [this, c, button](bool checked) {
                // A click on a radio button checks it, never clears it.
                if (auto* toggle = dynamic_cast<TToggle*>(c); toggle && button->isCheckable())
                    toggle->setOn(c->kind() == ControlKind::RadioButton || checked);
                edited(*c);
            });
        break;
    case ControlKind::TabSet:
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            connect(tabs, &QTabWidget::currentChanged, this, [this, c, tabs](int index) {
                // currentChanged gives -1 when no tab is left, which is ignored; otherwise the
                // model gets the page number, not the tab position.
                if (index < 0) return;
                static_cast<TItemsControl*>(c)->setItemIndex(pageOfTab(*tabs, index));
                edited(*c);
            });
        break;
    case ControlKind::DateTimePicker:
        if (auto* picker = qobject_cast<QDateTimeEdit*>(widget))
            connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this, c, picker](const QDateTime& shown) {
                // A date picker changes the date, a time picker the time of the whole value.
                auto* model = static_cast<TDateTimePicker*>(c);
                // With no valid model value the shown one is the base. Example: a model at 10:00
                // and a date picker moved one day on gives the new day at 10:00.
                QDateTime value = model->dateTime().isValid() ? model->dateTime() : shown;
                if (qobject_cast<QDateEdit*>(picker))
                    value.setDate(shown.date());
                else if (qobject_cast<QTimeEdit*>(picker))
                    value.setTime(shown.time());
                else
                    value = shown;
                model->setDateTime(value);
                edited(*c);
            });
        break;
    default:
        break;
    }
}

void TBinder::apply(TControl& control) {
    const auto found = m_widgets.find(&control);
    // Unbound controls and entries whose object reads null are skipped.
    if (found == m_widgets.end() || !found->second) return;
    QObject* object = found->second;

    if (auto* action = qobject_cast<QAction*>(object)) {
        const QSignalBlocker block(action);
        action->setText(control.caption());
        action->setEnabled(control.enabled());
        action->setVisible(control.visible());
        action->setToolTip(control.hint());
        return;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return;
    // Blocking the widget's signals keeps these updates from looking like user edits and feeding
    // back into the model.
    const QSignalBlocker block(widget);
    widget->setEnabled(control.enabled());
    // The root is never shown or hidden here, only its descendants.
    if (widget != m_root) widget->setHidden(!control.visible());
    // The hint is the tooltip, except that an icon-only tool button with an empty hint shows its
    // caption; an empty hint on any other widget gives an empty tooltip.
    widget->setToolTip(!control.hint().isEmpty() || !iconOnly(widget) ? control.hint() : control.caption());

    switch (control.kind()) {
    case ControlKind::Edit: {
        const QString& text = static_cast<TEdit&>(control).text();
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            // Text is set only when it differs, so the cursor and selection of an unchanged entry
            // stay put.
            if (line->text() != text) line->setText(text);
        } else if (auto* keys = qobject_cast<QKeySequenceEdit*>(widget)) {
            keys->setKeySequence(QKeySequence::fromString(text));
        }
        break;
    }
    case ControlKind::ComboBox:
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const auto& items = static_cast<TComboBox&>(control);
            showItems(combo, items);
            if (combo->isEditable() && combo->currentText() != items.text()) {
                // The line edit is a separate object, so its signals need their own blocker.
                const QSignalBlocker blockEdit(combo->lineEdit());
                combo->setEditText(items.text());
            }
        }
        break;
    case ControlKind::SpinEdit:
        if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            const auto& range = static_cast<TRangeControl&>(control);
            // A range of 0 to 0 counts as unset and allows every int value.
            if (range.min() == 0 && range.max() == 0)
                spin->setRange(INT_MIN, INT_MAX);
            else
                spin->setRange(range.min(), range.max());
            spin->setValue(range.value());
        }
        break;
    case ControlKind::TrackBar:
    case ControlKind::ScrollBar:
        if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
            // A slider the DJ holds shows where the DJ holds it.
            if (slider->isSliderDown()) break;
            const auto& range = static_cast<TRangeControl&>(control);
            slider->setRange(range.min(), range.max());
            slider->setValue(range.value());
        }
        break;
    case ControlKind::ProgressBar:
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            const auto& range = static_cast<TRangeControl&>(control);
            bar->setRange(range.min(), range.max());
            bar->setValue(range.value());
        }
        break;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::SpeedButton:
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(control.caption());
            // Only buttons marked with kzLatching take their checkable state and text colour from
            // the speed button: group index 0 makes a plain button, any other latches, and a font
            // colour of 0 means black.
            if (button->property("kzLatching").isValid()) {
                const auto& speed = static_cast<const TSpeedButton&>(control);
                button->setCheckable(speed.groupIndex() != 0);
                QPalette palette = button->palette();
                palette.setColor(QPalette::ButtonText,
                                 speed.fontColor() ? toColor(speed.fontColor()) : QColor(Qt::black));
                button->setPalette(palette);
            }
            // A checkable button then shows the toggle's state, using the checkable flag just set.
            if (button->isCheckable()) button->setChecked(static_cast<TToggle&>(control).isOn());
        }
        break;
    case ControlKind::Button:
    case ControlKind::BitButton:
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(control.caption());
        break;
    case ControlKind::Label:
        if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(control.caption());
        break;
    case ControlKind::Panel:
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(control.caption());
            const uint32_t rgb = static_cast<TPanel&>(control).color();
            label->setAutoFillBackground(rgb != 0);
            // A fresh palette is set every time, so a colour from an earlier apply does not
            // linger.
            QPalette palette; // 0 takes the window's colours again
            if (rgb != 0) palette.setColor(QPalette::Window, toColor(rgb));
            label->setPalette(palette);
        }
        break;
    case ControlKind::GroupBox:
        if (auto* box = qobject_cast<QGroupBox*>(widget)) box->setTitle(control.caption());
        break;
    case ControlKind::RadioGroup:
        if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            auto& group = static_cast<TItemsControl&>(control);
            box->setTitle(control.caption());
            QList<QAbstractButton*> buttons = groupButtons(box);
            // Buttons past the item count are deleted, highest index first.
            while (buttons.size() > group.items().size())
                delete buttons.takeLast();
            auto* grid = qobject_cast<QGridLayout*>(box->layout());
            if (!grid) {
                grid = new QGridLayout(box);
                grid->setContentsMargins(8, 2, 8, 2);
                grid->setVerticalSpacing(2);
            }
            // Example: with 2 columns, item 3 goes to row 1, column 1 and item 4 to row 2, column
            // 0.
            const int columns = std::max(1, box->property(kColumnsProperty).toInt());
            for (qsizetype i = buttons.size(); i < group.items().size(); ++i) {
                auto* button = new QRadioButton(box);
                button->setAutoExclusive(false);
                button->setProperty(kItemProperty, int(i));
                grid->addWidget(button, int(i) / columns, int(i) % columns);
                // The button's position is captured by value as its item index; edited then
                // reapplies the group, unchecking the others.
                connect(button, &QAbstractButton::clicked, this, [this, c = &group, i] {
                    c->setItemIndex(int(i));
                    edited(*c);
                });
                buttons << button;
            }
            for (qsizetype i = 0; i < buttons.size(); ++i) {
                const QSignalBlocker blockButton(buttons[i]);
                buttons[i]->setText(group.items()[i]);
                buttons[i]->setEnabled(group.itemEnabled(int(i)));
                // Only the button at the model's index is checked; an index out of range leaves
                // all unchecked.
                buttons[i]->setChecked(i == group.itemIndex());
            }
        }
        break;
    case ControlKind::TabSet:
        if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            const auto& pages = static_cast<TItemsControl&>(control);
            // Tabs are captioned by page number, so a reordered tab keeps its caption; a page
            // beyond the item list keeps its text.
            for (int t = 0; t < tabs->count(); ++t) {
                const int page = pageOfTab(*tabs, t);
                if (page >= 0 && page < pages.items().size()) tabs->setTabText(t, pages.items()[page]);
            }
            // A floated page keeps its caption in its own window's title.
            for (QWidget* sheet :
                 tabs->window()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                // Among the window's direct children, top-level widgets are floated sheets; the
                // first widget found inside one supplies the tag that picks its title.
                const QWidget* page = sheet->isWindow() ? sheet->findChild<QWidget*>() : nullptr;
                const QVariant tag = page ? page->property(kPageProperty) : QVariant();
                if (tag.isValid() && tag.toInt() >= 0 && tag.toInt() < pages.items().size())
                    sheet->setWindowTitle(pages.items()[tag.toInt()]);
            }
            // The current tab becomes the one showing the model's page; if none matches it stays
            // as it is, and blocked signals keep this from returning as an edit.
            for (int t = 0; t < tabs->count(); ++t)
                if (pageOfTab(*tabs, t) == pages.itemIndex()) tabs->setCurrentIndex(t);
        }
        break;
    case ControlKind::ListView:
        if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
            // The items are the column headers; extra items or extra columns are left as they are.
            const QStringList& columns = static_cast<TItemsControl&>(control).items();
            for (int i = 0; i < list->columnCount() && i < columns.size(); ++i)
                list->headerItem()->setText(i, columns[i]);
        }
        break;
    case ControlKind::DateTimePicker:
        if (auto* picker = qobject_cast<QDateTimeEdit*>(widget)) {
            const QDateTime& value = static_cast<TDateTimePicker&>(control).dateTime();
            // An invalid model value leaves the picker showing what it had.
            if (value.isValid()) picker->setDateTime(value);
        }
        break;
    case ControlKind::StatusBar:
        if (auto* bar = qobject_cast<QStatusBar*>(widget))
            showStatusPanels(bar, static_cast<TItemsControl&>(control));
        break;
    case ControlKind::MenuItem:
        // A menu item's state is handled by the action branch above.
        break;
    }
}

} // namespace kz
