#pragma once
// A real write failure without a full disk: the process's file-size limit (RLIMIT_FSIZE) makes the
// kernel refuse writes past `bytes` with EFBIG, cutting a write short at the limit as a full disk
// does. SIGXFSZ is ignored meanwhile; both are restored at the end of the scope.
#include <csignal>
#include <sys/resource.h>

namespace kz::test {

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace kz::test
