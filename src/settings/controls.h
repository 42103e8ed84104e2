#pragma once
// The UI-free controls of the control model. Each control carries the value, enabled state,
// visibility and caption that the program reads and sets under the control's own name; the Qt
// window binds widgets of the same objectName to them, the headless runner and the tests drive
// them directly.
//
// Threads: everything is main-thread only, except the plain values of the numeric and toggle
// controls (positions, indexes, checked/down flags), which are atomics so that the capture thread
// can read them once per block without a lock. Strings and item lists are never read off the
// main thread.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace kz {

class TForm;

enum class ControlKind {
    Edit,
    ComboBox,
    SpinEdit,
    CheckBox,
    RadioButton,
    RadioGroup,
    TrackBar,
    ScrollBar,
    SpeedButton,
    Button,
    BitButton,
    Label,
    GroupBox,
    Panel,
    ProgressBar,
    TabSet,
    MenuItem,
    DateTimePicker,
    StatusBar, // its items are the panels' texts
    ListView,  // its items are the column headers
};

class TControl {
public:
    TControl(TForm& form, const char* name, ControlKind kind, TControl* parent = nullptr);
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const QString& name() const { return m_name; }
    ControlKind kind() const { return m_kind; }
    TForm& form() const { return m_form; }
    TControl* parent() const { return m_parent; }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Enabled and every container around it enabled too, as the DJ experiences it.
    bool effectivelyEnabled() const;
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    const QString& caption() const { return m_caption; }
    void setCaption(const QString& caption);
    const QString& hint() const { return m_hint; }
    void setHint(const QString& hint);
    int tag() const { return m_tag.load(std::memory_order_relaxed); }
    void setTag(int tag);

    // The value a settings file stores for this control (text, index, position, flag); invalid
    // for controls that store nothing.
    virtual QVariant settingValue() const { return {}; }
    virtual void setSettingValue(const QVariant&) {}

protected:
    void changed();

private:
    TForm& m_form;
    QString m_name;
    ControlKind m_kind;
    TControl* m_parent;
    bool m_enabled = true;
    bool m_visible = true;
    QString m_caption;
    QString m_hint;
    std::atomic<int> m_tag{0};
};

class TEdit : public TControl {
public:
    TEdit(TForm& form, const char* name, TControl* parent = nullptr, const QString& text = {});
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QVariant settingValue() const override { return m_text; }
    void setSettingValue(const QVariant& v) override { setText(v.toString()); }

private:
    QString m_text;
};

// A label-like control whose caption is its content (labels, panels, buttons, group boxes).
class TCaptioned : public TControl {
public:
    TCaptioned(TForm& form, const char* name, ControlKind kind, const QString& caption,
               TControl* parent = nullptr);
};

class TLabel : public TCaptioned {
public:
    TLabel(TForm& form, const char* name, const QString& caption, TControl* parent = nullptr)
        : TCaptioned(form, name, ControlKind::Label, caption, parent) {}
};

class TButton : public TCaptioned {
public:
    TButton(TForm& form, const char* name, const QString& caption, TControl* parent = nullptr)
        : TCaptioned(form, name, ControlKind::Button, caption, parent) {}
};

class TBitButton : public TCaptioned {
public:
    TBitButton(TForm& form, const char* name, const QString& caption, TControl* parent = nullptr)
        : TCaptioned(form, name, ControlKind::BitButton, caption, parent) {}
};

// A panel showing a state by its caption and colour (0xRRGGBB; 0 leaves the window's colour).
class TPanel : public TCaptioned {
public:
    TPanel(TForm& form, const char* name, const QString& caption, TControl* parent = nullptr)
        : TCaptioned(form, name, ControlKind::Panel, caption, parent) {}
    uint32_t color() const { return m_color; }
    void setColor(uint32_t rgb);

private:
    uint32_t m_color = 0;
};

// Numeric control with a range: spin edits, track bars, scroll bars, progress bars.
// A value outside the range is clamped, as the widgets do. A spin edit with min == max == 0 has no range.
class TRangeControl : public TControl {
public:
    TRangeControl(TForm& form, const char* name, ControlKind kind, int min, int max, int value,
                  TControl* parent = nullptr);
    int value() const { return m_value.load(std::memory_order_relaxed); }
    void setValue(int value);
    int min() const { return m_min; }
    int max() const { return m_max; }
    void setRange(int min, int max);
    QVariant settingValue() const override { return value(); }
    void setSettingValue(const QVariant& v) override { setValue(v.toInt()); }

private:
    int clamp(int value) const;
    int m_min;
    int m_max;
    std::atomic<int> m_value;
};

class TSpinEdit : public TRangeControl {
public:
    TSpinEdit(TForm& form, const char* name, int min, int max, int value, TControl* parent = nullptr)
        : TRangeControl(form, name, ControlKind::SpinEdit, min, max, value, parent) {}
};

class TTrackBar : public TRangeControl {
public:
    TTrackBar(TForm& form, const char* name, int min, int max, int position, TControl* parent = nullptr)
        : TRangeControl(form, name, ControlKind::TrackBar, min, max, position, parent) {}
    int position() const { return value(); }
    void setPosition(int position) { setValue(position); }
};

class TScrollBar : public TRangeControl {
public:
    TScrollBar(TForm& form, const char* name, int min, int max, int position, TControl* parent = nullptr)
        : TRangeControl(form, name, ControlKind::ScrollBar, min, max, position, parent) {}
    int position() const { return value(); }
    void setPosition(int position) { setValue(position); }
};

class TProgressBar : public TRangeControl {
public:
    TProgressBar(TForm& form, const char* name, int max, TControl* parent = nullptr)
        : TRangeControl(form, name, ControlKind::ProgressBar, 0, max, 0, parent) {}
    int position() const { return value(); }
    void setPosition(int position) { setValue(position); }
    // Progress bars are not stored.
    QVariant settingValue() const override { return {}; }
};

// Check boxes, speed buttons (toggles) and radio buttons: one flag.
class TToggle : public TControl {
public:
    TToggle(TForm& form, const char* name, ControlKind kind, const QString& caption, bool on,
            TControl* parent = nullptr);
    bool isOn() const { return m_on.load(std::memory_order_relaxed); }
    void setOn(bool on);
    QVariant settingValue() const override { return isOn(); }
    void setSettingValue(const QVariant& v) override { setOn(v.toBool()); }

protected:
    virtual void onTurnedOn() {}

private:
    std::atomic<bool> m_on;
};

class TCheckBox : public TToggle {
public:
    TCheckBox(TForm& form, const char* name, const QString& caption, bool checked = false,
              TControl* parent = nullptr)
        : TToggle(form, name, ControlKind::CheckBox, caption, checked, parent) {}
    bool checked() const { return isOn(); }
    void setChecked(bool checked) { setOn(checked); }
};

class TSpeedButton : public TToggle {
public:
    TSpeedButton(TForm& form, const char* name, const QString& caption, bool down = false,
                 TControl* parent = nullptr)
        : TToggle(form, name, ControlKind::SpeedButton, caption, down, parent) {}
    bool down() const { return isOn(); }
    void setDown(bool down) { setOn(down); }

    // The caption's font colour (0xRRGGBB; 0 is the window's black).
    uint32_t fontColor() const { return m_fontColor; }
    void setFontColor(uint32_t rgb);
    // 0: a plain button that springs back up; otherwise it latches (stays down when clicked) and
    // the buttons of one group exclude each other unless all may be up.
    int groupIndex() const { return m_groupIndex; }
    bool allowAllUp() const { return m_allowAllUp; }
    void setLatching(int groupIndex, bool allowAllUp);

private:
    uint32_t m_fontColor = 0;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
};

// Radio buttons with the same group name in one form exclude each other.
class TRadioButton : public TToggle {
public:
    TRadioButton(TForm& form, const char* name, const char* group, const QString& caption,
                 bool checked = false, TControl* parent = nullptr);
    bool checked() const { return isOn(); }
    void setChecked(bool checked) { setOn(checked); }
    const QString& group() const { return m_group; }

protected:
    void onTurnedOn() override;

private:
    QString m_group;
};

// Radio groups and combo boxes: a list of item texts and a selected index (-1: none).
class TItemsControl : public TControl {
public:
    TItemsControl(TForm& form, const char* name, ControlKind kind, const QStringList& items, int index,
                  TControl* parent = nullptr);
    const QStringList& items() const { return m_items; }
    // Replaces the items; the index stays as it is, even when it no longer names an item.
    void setItems(const QStringList& items);
    int itemIndex() const { return m_index.load(std::memory_order_relaxed); }
    // An index outside the list leaves the control without a selection.
    void setItemIndex(int index);
    // The text of the selected item, or empty without a selection.
    QString selectedText() const;
    // Items can be greyed out one by one (an encoder profile that is not installed).
    bool itemEnabled(int index) const { return !m_disabledItems.contains(index); }
    void setItemEnabled(int index, bool enabled);
    QVariant settingValue() const override { return itemIndex(); }
    void setSettingValue(const QVariant& v) override { setItemIndex(v.toInt()); }

protected:
    virtual void onIndexChanged() {}

private:
    QStringList m_items;
    QList<int> m_disabledItems;
    std::atomic<int> m_index;
};

class TRadioGroup : public TItemsControl {
public:
    TRadioGroup(TForm& form, const char* name, const QString& caption, const QStringList& items, int index,
                TControl* parent = nullptr);
};

// A drop-down list (the text is the selected item) or an editable combo box (free text, which
// choosing an item replaces).
class TComboBox : public TItemsControl {
public:
    enum class Style { DropDownList, Editable };
    TComboBox(TForm& form, const char* name, Style style, const QStringList& items, int index,
              TControl* parent = nullptr);
    Style style() const { return m_style; }
    QString text() const;
    void setText(const QString& text); // editable combo boxes only
    QVariant settingValue() const override;
    void setSettingValue(const QVariant& v) override;

protected:
    void onIndexChanged() override;

private:
    Style m_style;
    QString m_text;
};

// A date picker or a time picker; each keeps a whole date-time, of which its owner reads the part
// it shows.
class TDateTimePicker : public TControl {
public:
    TDateTimePicker(TForm& form, const char* name, TControl* parent = nullptr)
        : TControl(form, name, ControlKind::DateTimePicker, parent) {}
    const QDateTime& dateTime() const { return m_value; }
    void setDateTime(const QDateTime& value);

private:
    QDateTime m_value;
};

// All controls of one window, addressed by name (case-insensitively, as the language files do).
class TForm {
public:
    TForm(const char* name, const QString& caption);
    virtual ~TForm() = default;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    const QString& name() const { return m_name; }
    const QString& caption() const { return m_caption; }
    void setCaption(const QString& caption);
    TControl* find(const QString& name) const;
    const std::vector<TControl*>& controls() const { return m_controls; }

    // Observer of every change in this form (the window's binding, tests).
    using Listener = std::function<void(TControl&)>;
    void setListener(Listener listener) { m_listener = std::move(listener); }
    // Further observers beside that one (a window and its dialogs binding the same form, a test
    // watching a window). They are told after the listener, in the order they were added.
    int addListener(Listener listener);
    void removeListener(int id);

private:
    friend class TControl;
    friend class TRadioButton;
    void add(TControl* control);
    void notify(TControl& control);

    QString m_name;
    QString m_caption;
    std::vector<TControl*> m_controls;
    std::map<QString, TControl*> m_byName; // lower-cased names
    Listener m_listener;
    std::map<int, Listener> m_listeners;
    int m_nextListenerId = 1;
};

} // namespace kz
