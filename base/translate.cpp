/*
 * Looks keys up through the installed lookup and returns the key unchanged when no lookup is set
 * or it finds nothing.
 */
#include "base/translate.h"

namespace velmark {

namespace {
TranslatorFn g_translator = nullptr;
}

void SetTranslator(TranslatorFn fn) { g_translator = fn; }

std::string Translate(const std::string& key) {
    std::string out;
    if (g_translator != nullptr && g_translator(key, &out)) return out;
    return key;
}

}  // namespace velmark
