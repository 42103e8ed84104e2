// Without libFuzzer a fuzz target is a program that feeds every file named on its command line
// through LLVMFuzzerTestOneInput once: the shipped files and the corpus run on every test run.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstdio>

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
