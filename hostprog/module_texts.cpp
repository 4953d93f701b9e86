/*
 * Loads message catalogues for a module and installs a lookup that translates keys from them.
 * WantedLanguages builds the preference list from the environment, UseModuleCatalogues reads at
 * most one catalogue per language into a shared static list in that order, and LookUp answers from
 * the first catalogue holding the key. UseModuleCatalogues must run before translated text is
 * needed, and each call replaces the earlier catalogues.
 */
#include "hostprog/module_texts.h"

#include <cstdlib>

#include "base/translate.h"
#include "host/catalog_check.h"
#include "hostprog/console.h"

namespace velmark::hostprog {

namespace {

// The catalogues in the order they are searched.
std::vector<std::vector<uint8_t>>& Catalogues() {
    static std::vector<std::vector<uint8_t>> catalogues;
    return catalogues;
}

// Earlier catalogues win, so a key in the preferred language shadows the same key in any later
// one.
bool LookUp(const std::string& key, std::string* out) {
    for (const std::vector<uint8_t>& bytes : Catalogues()) {
        if (FindInCatalog(bytes.data(), bytes.size(), key, out)) return true;
    }
    return false;
}

void AddLanguage(std::vector<std::string>& out, std::string tag) {
    // Drops codeset and modifier, so "de_DE.UTF-8@euro" becomes "de_DE", which then adds "de_DE"
    // and "de" in that order.
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") return;
    for (const std::string& form : {tag, tag.substr(0, tag.find('_'))}) {
        bool known = false;
        // Without an underscore both forms are the same tag, and this check keeps it from being
        // added twice.
        for (const std::string& have : out) known = known || have == form;
        if (!known) out.push_back(form);
    }
}

// The first sound catalogue of `lang`; false when there is none.
bool ReadCatalogue(const std::string& folder, const std::string& lang, std::vector<uint8_t>* bytes) {
    for (const std::string& path : CatalogPaths(folder, "rarur", lang)) {
        std::string why;
        const CatalogFile read = ReadCatalogFile(path, bytes, &why);
        if (read == CatalogFile::kRead) return true;
        // Only a refused file is reported; other results fall through silently to the next path.
        if (read == CatalogFile::kRefused) Say("note: message catalogue " + path + " skipped: " + why);
    }
    return false;
}

}  // namespace

std::vector<std::string> WantedLanguages() {
    std::vector<std::string> out;
    const char* language = std::getenv("LANGUAGE");
    if (language != nullptr && *language != '\0') {
        std::string list = language;
        size_t start = 0;
        // Using <= lets a trailing colon yield one final empty entry, which AddLanguage ignores.
        while (start <= list.size()) {
            const size_t colon = list.find(':', start);
            AddLanguage(out, list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    } else {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') {
                AddLanguage(out, value);
                break;
            }
        }
    }
    // English is always the last fallback, unless it is already in the list.
    AddLanguage(out, "en");
    return out;
}

void UseModuleCatalogues(const std::string& moduleFolder) {
    Catalogues().clear();
    for (const std::string& lang : WantedLanguages()) {
        std::vector<uint8_t> bytes;
        if (ReadCatalogue(moduleFolder, lang, &bytes)) Catalogues().push_back(std::move(bytes));
    }
    SetTranslator(&LookUp);
}

}  // namespace velmark::hostprog
