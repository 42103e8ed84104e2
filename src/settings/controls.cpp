/*
 * Implements the headless control model that a window or a test drives by control name. Each
 * control registers itself with its form on construction, keeps its own state, and reports every
 * real change through changed(), which has the form notify its single listener first and then its
 * numbered listeners. Setters compare first and return early, so writing the same value again
 * notifies nobody. Atomic values are swapped with exchange, and the old value decides whether to
 * notify. Toggles and item controls give subclasses a hook that runs before the notification,
 * which is how radio buttons uncheck their group and editable combo boxes copy the chosen item's
 * text.
 */
#include "settings/controls.h"

#include <algorithm>

namespace kz {

// ---- TControl ----

TControl::TControl(TForm& form, const char* name, ControlKind kind, TControl* parent)
    : m_form(form), m_name(QString::fromLatin1(name)), m_kind(kind), m_parent(parent) {
    // Registration happens in the base constructor, before any derived part exists; add reads only
    // the name, which is already set. The form stores the raw pointer and does not delete it.
    form.add(this);
}

void TControl::changed() {
    m_form.notify(*this);
}

void TControl::setEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    changed();
}

bool TControl::effectivelyEnabled() const {
    // Walks up the parent chain, so a control inside a disabled panel reads as disabled even
    // though its own flag is true.
    for (const TControl* c = this; c; c = c->m_parent)
        if (!c->m_enabled) return false;
    return true;
}

void TControl::setVisible(bool visible) {
    if (m_visible == visible) return;
    m_visible = visible;
    changed();
}

void TControl::setCaption(const QString& caption) {
    if (m_caption == caption) return;
    m_caption = caption;
    changed();
}

void TControl::setHint(const QString& hint) {
    if (m_hint == hint) return;
    m_hint = hint;
    changed();
}

void TControl::setTag(int tag) {
    // exchange returns the old tag in one atomic step, so changed() runs only when the value
    // really moved.
    if (m_tag.exchange(tag, std::memory_order_relaxed) != tag) changed();
}

// ---- TEdit, TCaptioned ----

TEdit::TEdit(TForm& form, const char* name, TControl* parent, const QString& text)
    : TControl(form, name, ControlKind::Edit, parent), m_text(text) {}

void TEdit::setText(const QString& text) {
    if (m_text == text) return;
    m_text = text;
    changed();
}

TCaptioned::TCaptioned(TForm& form, const char* name, ControlKind kind, const QString& caption,
                       TControl* parent)
    : TControl(form, name, kind, parent) {
    // Going through setCaption notifies listeners already attached to the form while the derived
    // object is still being constructed.
    setCaption(caption);
}

void TPanel::setColor(uint32_t rgb) {
    if (m_color == rgb) return;
    m_color = rgb;
    changed();
}

void TSpeedButton::setFontColor(uint32_t rgb) {
    if (m_fontColor == rgb) return;
    m_fontColor = rgb;
    changed();
}

void TSpeedButton::setLatching(int groupIndex, bool allowAllUp) {
    if (m_groupIndex == groupIndex && m_allowAllUp == allowAllUp) return;
    m_groupIndex = groupIndex;
    m_allowAllUp = allowAllUp;
    changed();
}

// ---- TRangeControl ----

TRangeControl::TRangeControl(TForm& form, const char* name, ControlKind kind, int min, int max, int value,
                             TControl* parent)
    : TControl(form, name, kind, parent), m_min(min), m_max(max), m_value(0) {
    // The value is stored clamped only here, because clamp reads m_min, m_max and kind(), which
    // are set by now; storing directly sends no notification.
    m_value.store(clamp(value), std::memory_order_relaxed);
}

int TRangeControl::clamp(int value) const {
    // A spin edit built with min 0 and max 0 is unbounded, so setValue(-7) keeps -7. Any other
    // kind with that range pins every value to 0.
    if (m_min == 0 && m_max == 0 && kind() == ControlKind::SpinEdit) return value;
    return std::clamp(value, m_min, m_max);
}

void TRangeControl::setValue(int value) {
    value = clamp(value);
    if (m_value.exchange(value, std::memory_order_relaxed) != value) changed();
}

void TRangeControl::setRange(int min, int max) {
    m_min = min;
    // A max below min is raised to min, so setRange(10, 5) gives 10..10 and keeps std::clamp's
    // bounds in order.
    m_max = std::max(min, max);
    // Re-clamps the current value into the new range: a value of 50 after setRange(0, 20) becomes
    // 20. The changed() that follows reports the range itself, even when the value stays put.
    setValue(value());
    changed();
}

// ---- toggles ----

TToggle::TToggle(TForm& form, const char* name, ControlKind kind, const QString& caption, bool on,
                 TControl* parent)
    : TControl(form, name, kind, parent), m_on(on) {
    setCaption(caption);
}

void TToggle::setOn(bool on) {
    if (m_on.exchange(on, std::memory_order_relaxed) == on) return;
    // The hook runs before this control's own notification, so listeners hear the other buttons go
    // off first. Turning off runs no hook.
    if (on) onTurnedOn();
    changed();
}

TRadioButton::TRadioButton(TForm& form, const char* name, const char* group, const QString& caption,
                           bool checked, TControl* parent)
    : TToggle(form, name, ControlKind::RadioButton, caption, checked, parent),
      m_group(QString::fromLatin1(group)) {}

void TRadioButton::onTurnedOn() {
    for (TControl* c : form().controls()) {
        if (c == this || c->kind() != ControlKind::RadioButton) continue;
        auto* other = static_cast<TRadioButton*>(c);
        // An already unchecked button returns early in setOn, so only the previously checked one
        // notifies. Buttons constructed checked clear nobody, because only setOn runs the hook.
        if (other->m_group == m_group) other->setChecked(false);
    }
}

// ---- item lists ----

TItemsControl::TItemsControl(TForm& form, const char* name, ControlKind kind, const QStringList& items,
                             int index, TControl* parent)
    : TControl(form, name, kind, parent), m_items(items), m_index(index) {}

void TItemsControl::setItems(const QStringList& items) {
    m_items = items;
    changed();
}

void TItemsControl::setItemIndex(int index) {
    // With three items, setItemIndex(3) and setItemIndex(-2) both store -1.
    if (index < 0 || index >= m_items.size()) index = -1;
    if (m_index.exchange(index, std::memory_order_relaxed) == index) return;
    // The hook runs before listeners, so an editable combo box's text is already updated when they
    // read it.
    onIndexChanged();
    changed();
}

void TItemsControl::setItemEnabled(int index, bool enabled) {
    // This check keeps m_disabledItems free of duplicates, so removeAll drops the only copy.
    // Indices are not checked against the list.
    if (itemEnabled(index) == enabled) return;
    if (enabled)
        m_disabledItems.removeAll(index);
    else
        m_disabledItems.append(index);
    changed();
}

QString TItemsControl::selectedText() const {
    const int i = itemIndex();
    // The bounds check is needed because setItems can leave the index past the end of a shorter
    // list.
    return i >= 0 && i < m_items.size() ? m_items[i] : QString();
}

TRadioGroup::TRadioGroup(TForm& form, const char* name, const QString& caption, const QStringList& items,
                         int index, TControl* parent)
    : TItemsControl(form, name, ControlKind::RadioGroup, items, index, parent) {
    setCaption(caption);
}

TComboBox::TComboBox(TForm& form, const char* name, Style style, const QStringList& items, int index,
                     TControl* parent)
    : TItemsControl(form, name, ControlKind::ComboBox, items, index, parent), m_style(style) {
    // Seeds the free text from the initial selection. An index that names no item gives empty
    // text.
    if (m_style == Style::Editable) m_text = selectedText();
}

QString TComboBox::text() const {
    return m_style == Style::Editable ? m_text : selectedText();
}

void TComboBox::setText(const QString& text) {
    if (m_style != Style::Editable || m_text == text) return;
    m_text = text;
    changed();
}

void TComboBox::onIndexChanged() {
    // Clearing the selection to -1 keeps the typed text rather than blanking it.
    if (m_style == Style::Editable && itemIndex() >= 0) m_text = selectedText();
}

QVariant TComboBox::settingValue() const {
    // Editable combo boxes store their text and drop-down lists their index, so the stored value
    // changes meaning with the style.
    return m_style == Style::Editable ? QVariant(m_text) : QVariant(itemIndex());
}

void TComboBox::setSettingValue(const QVariant& v) {
    if (m_style == Style::Editable)
        setText(v.toString());
    else
        setItemIndex(v.toInt());
}

void TDateTimePicker::setDateTime(const QDateTime& value) {
    if (m_value == value) return;
    m_value = value;
    changed();
}

// ---- TForm ----

TForm::TForm(const char* name, const QString& caption)
    : m_name(QString::fromLatin1(name)), m_caption(caption) {}

void TForm::setCaption(const QString& caption) {
    // The form's caption sends no notification.
    m_caption = caption;
}

void TForm::add(TControl* control) {
    m_controls.push_back(control);
    // Names are keyed lower-cased. emplace keeps the first control of a name, so a later duplicate
    // appears in controls() but find never returns it.
    m_byName.emplace(control->name().toLower(), control);
}

TControl* TForm::find(const QString& name) const {
    const auto it = m_byName.find(name.toLower());
    return it == m_byName.end() ? nullptr : it->second;
}

int TForm::addListener(Listener listener) {
    // Ids start at 1 and are never reused, so a stale id passed to removeListener erases nothing.
    const int id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void TForm::removeListener(int id) {
    m_listeners.erase(id);
}

void TForm::notify(TControl& control) {
    if (m_listener) m_listener(control);
    if (m_listeners.empty()) return;
    // A listener may remove itself or another one while it is told.
    std::vector<int> ids;
    ids.reserve(m_listeners.size());
    for (const auto& entry : m_listeners)
        ids.push_back(entry.first);
    // Looking each id up again skips listeners removed by an earlier call. Listeners added during
    // the pass are not told this time.
    for (const int id : ids)
        if (const auto it = m_listeners.find(id); it != m_listeners.end()) {
            // The copy keeps the function alive even if it removes itself while running.
            const Listener listener = it->second;
            listener(control);
        }
}

} // namespace kz
