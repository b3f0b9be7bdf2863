// Escaping of one component of a web address (a query value).
// Platform-free.
#pragma once

#include <string>

// Copies the ASCII letters, the digits and the marks - _ . ! ~ * ' ( ) as
// they are; every other byte becomes "%" and two upper-case hexadecimal
// digits. Bytes are taken as they stand: no character set is assumed.
std::string EscapeURLComponent(const std::string& text);
