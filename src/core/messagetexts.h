#pragma once
// The chosen language's message texts for the rooms that cannot reach the language files (core and
// the encoders sit below them) but refuse in the DJ's words: the program installs the lookup of its
// messages at start, and such a refusal takes its text from there. Without a lookup (a test, a
// tool) or without the key, the English text given beside the key stands.
//
// Threads: main thread only: the language changes there, and every refusal that asks is raised there.
#include <QString>

#include <functional>

namespace kz {

class MessageTexts {
public:
    using Lookup = std::function<QString(const char* key)>;

    // Installs the lookup; returns the previous one (whoever installed it restores it).
    static Lookup install(Lookup lookup);
    // The text of `key` in the chosen language, else `english`.
    static QString text(const char* key, const char* english);
};

} // namespace kz
