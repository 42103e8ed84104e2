#pragma once
// The seven pages of the main window's tab set, each built into its (empty) page widget with the
// controls' names as objectNames. Page size: 614 x 400 pixels.
class QWidget;

namespace kz::ui {

void buildServerPage(QWidget* page);
void buildMixerPage(QWidget* page);
void buildStreamPage(QWidget* page);
void buildScopePage(QWidget* page);
void buildInternalPage(QWidget* page);
void buildEffectPage(QWidget* page);
void buildRssPage(QWidget* page);

} // namespace kz::ui
