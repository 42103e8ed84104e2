#pragma once
// The program with a window: splash, error display, the main form and its window, then the event
// loop until the window closes. The command-line options mean what they mean without a window
// (except --answer: a window asks the DJ).
#include "app/headless.h"

class QApplication;

namespace kz {

int RunWindowed(QApplication& app, const THeadlessOptions& options);

} // namespace kz
