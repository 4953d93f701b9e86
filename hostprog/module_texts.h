// The module's message catalogues, read by velmark-host for the module's
// own readers and writers that it runs in its own process (list, show, save
// and the settings of one apply run): their messages come in the words the
// module would show.
#pragma once

#include <string>
#include <vector>

namespace velmark::hostprog {

// The languages to look in, most wanted first, from LANGUAGE (a
// colon-separated list), else the first of LC_ALL, LC_MESSAGES and LANG
// that is set: "ja_JP.UTF-8" gives "ja_JP" then "ja". "C" and "POSIX" give
// none. English comes last unless it was named.
std::vector<std::string> WantedLanguages();

// Makes Translate of this process look keys up in the catalogues "rarur"
// under `moduleFolder` (<lang>/LC_MESSAGES/rarur.mo or <lang>/rarur.mo), the
// user's language first and English filling its gaps; a key no catalogue
// holds stays as it is. A catalogue that fails the structure check is
// skipped with a note on standard error.
void UseModuleCatalogues(const std::string& moduleFolder);

}  // namespace velmark::hostprog
