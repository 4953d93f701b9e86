// The message lookup by key: every caption and message the module shows is
// looked up here, in the catalogue the GUI toolkit loads.
#pragma once

#include <string>

namespace velmark {

// The translation of a message key or caption; the key itself when no
// catalogue has it. Called only on the host's thread.
std::string Translate(const std::string& key);

// The lookup behind Translate. The toolkit installs its catalogue lookup when
// it starts and removes it when it stops; without one, keys come back as they
// are. Returns false when there is no translation.
using TranslatorFn = bool (*)(const std::string& key, std::string* out);
void SetTranslator(TranslatorFn fn);

}  // namespace velmark
