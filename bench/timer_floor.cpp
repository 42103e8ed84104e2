// The floor under the program's idle cost: an empty Qt event loop with the timers that the program
// runs while idle (the 60 ms meter tick and four once-a-second timers), doing nothing on each tick.
// bench/onair_cost runs it beside the program.
#include <QCoreApplication>
#include <QTimer>
#include <array>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTimer meters;
    meters.setInterval(60);
    QObject::connect(&meters, &QTimer::timeout, [] {});
    meters.start();
    std::array<QTimer, 4> seconds;
    for (QTimer& timer : seconds) {
        timer.setInterval(1000);
        QObject::connect(&timer, &QTimer::timeout, [] {});
        timer.start();
    }
    return app.exec();
}
