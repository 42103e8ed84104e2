#include "platform/niceprocesspriority.h"

#include <QDir>
#include <sys/resource.h>

namespace kz {

// Linux keeps a nice value per thread: every running thread is changed, and threads started later
// take the value of the thread that starts them.
bool TLinuxProcessPriority::setHigh(bool high) {
    const int nice = high ? kHighNice : 0;
    bool ok = true;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const id_t tid = task.toUInt(&numeric);
        if (numeric && setpriority(PRIO_PROCESS, tid, nice) != 0) ok = false;
    }
    return ok;
}

} // namespace kz
