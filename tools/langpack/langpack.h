// The pack compiler's operations, apart from files and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/pack_format.h"
#include "po_file.h"

// PO text → pack contents. Throws PoError naming file and line for a
// missing header language, a non-UTF-8 charset or text, an entry without
// a text key, or a key given twice.
langpack::PackContents CompilePo(const std::string& poText, const std::string& fileName);

// Pack contents → PO text.
std::string DecompileToPo(const langpack::PackContents& contents);

// Checks a translation against the template: every key of the template is
// present with the same source text, no other keys, every placeholder such
// as %NAME% kept. Returns one "file:line: message" per problem; untranslated
// entries count only when requireTranslations.
std::vector<std::string> CheckAgainstTemplate(const std::string& templateText, const std::string& templateName,
                                              const std::string& poText, const std::string& poName,
                                              bool requireTranslations);

// The language code of a PO "Language" field: "de_DE" → "de-de".
std::string NormalizeLanguageCode(const std::string& field);
