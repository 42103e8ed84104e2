#pragma once
// Small builders for the fixed layouts of the windows: each creates one widget under its parent,
// gives it the control's name as objectName and puts it at its place (left, top, width, height in
// pixels of the parent). Texts, values and states are not set here; the binder shows the model's.
#include <QRect>

class QAbstractSlider;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QCheckBox;
class QRadioButton;
class QTimeEdit;
class QToolButton;
class QWidget;

namespace kz::ui {

// The font of the program's windows: the language file's font name first, then a font that has
// the Japanese glyphs, so Japanese texts render whatever the language file names.
inline constexpr const char* kJapaneseFont = "Noto Sans CJK JP";
inline constexpr int kFontPixelSize = 12;

QLabel* label(QWidget* parent, const char* name, QRect place);
// A caption on a frame, optionally coloured by the model (panels).
QLabel* panel(QWidget* parent, const char* name, QRect place);
QGroupBox* group(QWidget* parent, const char* name, QRect place);
// A radio group: the binder puts one radio button per item into it, in `columns` columns.
QGroupBox* radioGroup(QWidget* parent, const char* name, QRect place, int columns = 1);
QLineEdit* edit(QWidget* parent, const char* name, QRect place);
QLineEdit* readOnlyEdit(QWidget* parent, const char* name, QRect place);
QComboBox* dropDown(QWidget* parent, const char* name, QRect place);
QComboBox* editableCombo(QWidget* parent, const char* name, QRect place);
QSpinBox* spin(QWidget* parent, const char* name, QRect place, int step = 1);
// Track bars; a vertical one has its minimum at the top, as the gains read them.
QSlider* hTrack(QWidget* parent, const char* name, QRect place);
QSlider* vTrack(QWidget* parent, const char* name, QRect place);
// A horizontal bar whose click on the track goes to the point clicked (a seek bar), dragging from
// there; a click elsewhere than on a track bar steps a page, which on a timeline lands nowhere the
// DJ pointed.
QSlider* seekTrack(QWidget* parent, const char* name, QRect place);
QScrollBar* hScroll(QWidget* parent, const char* name, QRect place);
QCheckBox* check(QWidget* parent, const char* name, QRect place);
QRadioButton* radio(QWidget* parent, const char* name, QRect place);
QPushButton* button(QWidget* parent, const char* name, QRect place);
// A latching button (speed buttons that stay down).
QPushButton* toggle(QWidget* parent, const char* name, QRect place);
// A tool-bar button showing only an icon; its caption becomes its tooltip.
QToolButton* toolButton(QWidget* parent, const char* name, QRect place, int standardIcon,
                        bool checkable = false);
QProgressBar* progress(QWidget* parent, const char* name, QRect place);
QDateEdit* datePicker(QWidget* parent, const char* name, QRect place);
QTimeEdit* timePicker(QWidget* parent, const char* name, QRect place);

} // namespace kz::ui
