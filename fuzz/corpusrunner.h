// Without libFuzzer a fuzz target is a program that feeds every file named on its command line
// through LLVMFuzzerTestOneInput once: the shipped files and the corpus run on every test run.
#pragma once

#include <QByteArray>

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

// Runs `work` on a thread with a small stack, so that a parser recursing once per level of the
// input's nesting overflows it within the fuzzer's input size instead of passing unnoticed.
inline void RunOnSmallStack(const std::function<void()>& work, size_t stackBytes = 512 << 10) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)) != 0)
        std::abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#ifndef KZ_LIBFUZZER
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::FILE* file = std::fopen(argv[i], "rb");
        if (!file) {
            std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[i]);
            return 1;
        }
        QByteArray bytes;
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, qsizetype(got));
        std::fclose(file);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        std::printf("%s: ok\n", argv[i]);
    }
    return 0;
}
#endif
